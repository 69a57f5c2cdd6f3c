// zstd for chunk payloads: one frame at level 3 per piece, and a decoder
// that stops before its output passes a limit, so a small hostile chunk
// cannot make it spend the memory first.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "containers/container_error.h"

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace orvane::quorvex {

inline constexpr int kCompressionLevel = 3;

class Compressor {
 public:
  Compressor();
  // The frame of `piece`; an empty piece gives an empty payload.
  ContainerResult<std::string> compress(std::string_view piece);

 private:
  struct Free {
    void operator()(ZSTD_CCtx_s* c) const;
  };
  std::unique_ptr<ZSTD_CCtx_s, Free> ctx_;
};

class Decompressor {
 public:
  // Appends the decoded `payload` (any number of whole frames) to `out`.
  // When `out` would grow past `max_total` bytes, fails with `when_exceeded`
  // instead, having spent at most one byte more than the limit.
  ContainerResult<void> append(std::string_view payload, std::string& out, std::size_t max_total,
                               const ContainerError& when_exceeded);

 private:
  struct Free {
    void operator()(ZSTD_DCtx_s* d) const;
  };
  std::unique_ptr<ZSTD_DCtx_s, Free> ctx_;
};

}  // namespace orvane::quorvex
