/*
 * Implements zstd compression of pieces and bounded decompression. Compressor makes its context
 * once, at construction, and writes each piece as a single frame sized for the worst case.
 * Decompressor makes its context on first use and caps its window; after that it resets only the
 * session between payloads. It streams output into the caller's string, growing it in steps that
 * never pass one byte over the limit.
 */
#include "containers/compression.h"

#include <zstd.h>

#include <algorithm>

namespace orvane::quorvex {

namespace {

// Caps the decoding window at 2^27 bytes (128 MiB); a frame that needs a larger window fails to
// decode.
constexpr int kWindowLogMax = 27;
constexpr std::size_t kInitialRoom = 1 << 20;

}  // namespace

void Compressor::Free::operator()(ZSTD_CCtx_s* c) const {
  ZSTD_freeCCtx(c);
}
void Decompressor::Free::operator()(ZSTD_DCtx_s* d) const {
  ZSTD_freeDCtx(d);
}

Compressor::Compressor() : ctx_(ZSTD_createCCtx()) {}

ContainerResult<std::string> Compressor::compress(std::string_view piece) {
  if (piece.empty()) return std::string();
  // A context that could not be allocated at construction shows up here as an error, not when the
  // object is made.
  if (!ctx_) return fail(ContainerError::other("Zstd compress error: Allocation error"));
  // Sized to zstd's worst-case bound so one call always fits the whole frame; then trimmed to the
  // real length.
  std::string out(ZSTD_compressBound(piece.size()), '\0');
  std::size_t n = ZSTD_compressCCtx(ctx_.get(), out.data(), out.size(), piece.data(), piece.size(),
                                    kCompressionLevel);
  if (ZSTD_isError(n)) {
    return fail(ContainerError::other(std::string("Zstd compress error: ") + ZSTD_getErrorName(n)));
  }
  out.resize(n);
  return out;
}

ContainerResult<void> Decompressor::append(std::string_view payload, std::string& out,
                                           std::size_t max_total,
                                           const ContainerError& when_exceeded) {
  if (payload.empty()) return {};
  auto zstd_error = [](const char* what, std::size_t code) {
    return ContainerError::other(std::string(what) + ZSTD_getErrorName(code));
  };
  if (!ctx_) {
    ctx_.reset(ZSTD_createDCtx());
    if (!ctx_) return fail(ContainerError::other("Zstd init error: Allocation error"));
    std::size_t set = ZSTD_DCtx_setParameter(ctx_.get(), ZSTD_d_windowLogMax, kWindowLogMax);
    if (ZSTD_isError(set)) return fail(zstd_error("Zstd set window log max error: ", set));
  } else {
    // A reused context keeps its window cap, because only the session state is cleared.
    ZSTD_DCtx_reset(ctx_.get(), ZSTD_reset_session_only);
  }
  ZSTD_inBuffer in{payload.data(), payload.size(), 0};
  std::size_t used = out.size();
  std::size_t hint = 1;
  // The output may reach one byte past the limit, which is how passing it shows.
  const std::size_t ceiling = max_total + 1;
  while (in.pos < in.size || hint != 0) {
    if (used >= ceiling) return fail(when_exceeded);
    if (used == out.size()) {
      // For example, with out empty and max_total at 10 MiB, the first step is 1 MiB, then
      // doubling, and never past max_total + 1.
      std::size_t grown = std::max(out.size() * 2, used + kInitialRoom);
      out.resize(std::min(grown, ceiling));
    }
    ZSTD_outBuffer o{out.data() + used, out.size() - used, 0};
    hint = ZSTD_decompressStream(ctx_.get(), &o, &in);
    if (ZSTD_isError(hint)) {
      // On an error, the bytes already decoded stay in out and the unused room is trimmed away.
      out.resize(used);
      return fail(zstd_error("Zstd decompress error: ", hint));
    }
    used += o.pos;
    // Stops as soon as the decoded length passes the limit, so at most ceiling bytes were ever
    // allocated.
    if (used > max_total) return fail(when_exceeded);
    // All input taken, nothing more produced, frame still open: the payload ends inside it.
    if (in.pos == in.size && hint != 0 && o.pos < o.size) {
      out.resize(used);
      return fail(ContainerError::other("Zstd decompress error: incomplete frame"));
    }
  }
  out.resize(used);
  return {};
}

}  // namespace orvane::quorvex
