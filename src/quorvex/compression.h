// zstd for chunk payloads: one frame at level 3 per piece, and decoders
// that stop before their output passes a limit, so a small hostile chunk
// cannot make them spend the memory first.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvex/container_error.h"

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace orvane::quorvex {

inline constexpr int kCompressionLevel = 3;

struct ZstdFree {
  void operator()(ZSTD_CCtx_s* c) const;
  void operator()(ZSTD_DCtx_s* d) const;
};
using DecoderPtr = std::unique_ptr<ZSTD_DCtx_s, ZstdFree>;

class Compressor {
 public:
  Compressor();
  // The frame of `piece`; an empty piece gives an empty payload.
  ContainerResult<std::string> compress(std::string_view piece);

 private:
  std::unique_ptr<ZSTD_CCtx_s, ZstdFree> ctx_;
};

class Decompressor {
 public:
  // Appends the decoded `payload` (any number of whole frames) to `out`.
  // When `out` would grow past `max_total` bytes, fails with `when_exceeded`
  // instead, having spent at most one byte more than the limit.
  ContainerResult<void> append(std::string_view payload, std::string& out, std::size_t max_total,
                               const ContainerError& when_exceeded);

 private:
  DecoderPtr ctx_;
};

// Decodes one payload in slices of bounded size, so what waits to be
// written stays small whatever a chunk expands to.
class SliceDecoder {
 public:
  // Starts on `payload`, whose output may total at most `limit` bytes.
  ContainerResult<void> begin(std::string payload, std::size_t limit, ContainerError when_exceeded);
  // The next at most `max` bytes of output, or nothing once the payload is done.
  ContainerResult<std::optional<std::string>> next(std::size_t max);

 private:
  // Room for the next slice: the coming frame's size when it is known.
  std::size_t room(std::size_t max) const;

  DecoderPtr ctx_;
  std::string payload_;
  std::size_t in_pos_ = 0;
  bool at_frame_start_ = true;
  std::size_t hint_ = 0;
  std::size_t produced_ = 0, limit_ = 0;
  ContainerError when_exceeded_ = ContainerError::other("");
  bool done_ = true;
};

}  // namespace orvane::quorvex
