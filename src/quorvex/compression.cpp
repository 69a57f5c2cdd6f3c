#include "quorvex/compression.h"

#include <zstd.h>

#include <algorithm>

namespace orvane::quorvex {

namespace {

constexpr int kWindowLogMax = 27;
constexpr std::size_t kInitialRoom = 1 << 20;

ContainerError zstd_error(const char* what, std::size_t code) {
  return ContainerError::other(std::string(what) + ZSTD_getErrorName(code));
}

// A decoder limited to the window the format allows: made on first use,
// reset for every later payload.
ContainerResult<void> ready_decoder(DecoderPtr& ctx) {
  if (ctx) {
    ZSTD_DCtx_reset(ctx.get(), ZSTD_reset_session_only);
    return {};
  }
  ctx.reset(ZSTD_createDCtx());
  if (!ctx) return fail(ContainerError::other("Zstd init error: Allocation error"));
  std::size_t set = ZSTD_DCtx_setParameter(ctx.get(), ZSTD_d_windowLogMax, kWindowLogMax);
  if (ZSTD_isError(set)) {
    ctx.reset();
    return fail(zstd_error("Zstd set window log max error: ", set));
  }
  return {};
}

ContainerError incomplete_frame() {
  return ContainerError::other("Zstd decompress error: incomplete frame");
}

}  // namespace

void ZstdFree::operator()(ZSTD_CCtx_s* c) const {
  ZSTD_freeCCtx(c);
}
void ZstdFree::operator()(ZSTD_DCtx_s* d) const {
  ZSTD_freeDCtx(d);
}

Compressor::Compressor() : ctx_(ZSTD_createCCtx()) {}

ContainerResult<std::string> Compressor::compress(std::string_view piece) {
  if (piece.empty()) return std::string();
  if (!ctx_) return fail(ContainerError::other("Zstd compress error: Allocation error"));
  std::string out(ZSTD_compressBound(piece.size()), '\0');
  std::size_t n = ZSTD_compressCCtx(ctx_.get(), out.data(), out.size(), piece.data(), piece.size(),
                                    kCompressionLevel);
  if (ZSTD_isError(n)) return fail(zstd_error("Zstd compress error: ", n));
  out.resize(n);
  return out;
}

ContainerResult<void> Decompressor::append(std::string_view payload, std::string& out,
                                           std::size_t max_total,
                                           const ContainerError& when_exceeded) {
  if (payload.empty()) return {};
  ORVANE_TRY(ready_decoder(ctx_));
  ZSTD_inBuffer in{payload.data(), payload.size(), 0};
  std::size_t used = out.size();
  std::size_t hint = 1;
  // The output may reach one byte past the limit, which is how passing it shows.
  const std::size_t ceiling = max_total + 1;
  while (in.pos < in.size || hint != 0) {
    if (used >= ceiling) return fail(when_exceeded);
    if (used == out.size()) {
      std::size_t grown = std::max(out.size() * 2, used + kInitialRoom);
      out.resize(std::min(grown, ceiling));
    }
    ZSTD_outBuffer o{out.data() + used, out.size() - used, 0};
    hint = ZSTD_decompressStream(ctx_.get(), &o, &in);
    if (ZSTD_isError(hint)) {
      out.resize(used);
      return fail(zstd_error("Zstd decompress error: ", hint));
    }
    used += o.pos;
    if (used > max_total) return fail(when_exceeded);
    // All input taken and room left, yet the frame is open: the payload ends inside it.
    if (in.pos == in.size && hint != 0 && o.pos < o.size) {
      out.resize(used);
      return fail(incomplete_frame());
    }
  }
  out.resize(used);
  return {};
}

ContainerResult<void> SliceDecoder::begin(std::string payload, std::size_t limit,
                                          ContainerError when_exceeded) {
  payload_ = std::move(payload);
  in_pos_ = 0;
  hint_ = 1;
  produced_ = 0;
  limit_ = limit;
  when_exceeded_ = std::move(when_exceeded);
  at_frame_start_ = true;
  done_ = payload_.empty();  // an empty payload never reaches the decoder
  if (!done_) ORVANE_TRY(ready_decoder(ctx_));
  return {};
}

std::size_t SliceDecoder::room(std::size_t max) const {
  if (!at_frame_start_) return max;
  // A frame's header usually gives its size: a small file's slice then
  // costs its own size, not `max`. One byte more lets the frame's end show
  // in the same call. Only a hint: the output still stops at the room.
  const unsigned long long size =
      ZSTD_getFrameContentSize(payload_.data() + in_pos_, payload_.size() - in_pos_);
  if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR || size >= max) return max;
  return static_cast<std::size_t>(size) + 1;
}

ContainerResult<std::optional<std::string>> SliceDecoder::next(std::size_t max) {
  if (in_pos_ == payload_.size() && hint_ == 0) done_ = true;
  if (done_) return std::optional<std::string>();
  std::string out;
  out.resize(room(max));
  ZSTD_outBuffer o{out.data(), out.size(), 0};
  ZSTD_inBuffer in{payload_.data(), payload_.size(), in_pos_};
  while (!done_ && o.pos < o.size) {
    if (in.pos == in.size && hint_ == 0) {
      done_ = true;
      break;
    }
    std::size_t before = o.pos;
    hint_ = ZSTD_decompressStream(ctx_.get(), &o, &in);
    in_pos_ = in.pos;
    if (ZSTD_isError(hint_)) return fail(zstd_error("Zstd decompress error: ", hint_));
    at_frame_start_ = hint_ == 0;
    produced_ += o.pos - before;
    if (produced_ > limit_) return fail(when_exceeded_);
    if (in.pos == in.size && hint_ != 0 && o.pos < o.size) return fail(incomplete_frame());
  }
  out.resize(o.pos);
  if (out.empty() && done_) return std::optional<std::string>();
  return std::optional<std::string>(std::move(out));
}

}  // namespace orvane::quorvex
