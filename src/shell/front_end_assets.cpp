/*
 * Finds the front end's Brotli-compressed files through a two-level perfect hash. A key's 128-bit
 * SipHash-1-3 splits into three 32-bit parts: g picks a displacement pair, and f1 and f2 with that
 * pair give the slot. get compares the stored path, then inflates the bytes.
 */
#include "shell/front_end_assets.h"

#include <brotli/decode.h>

#include <memory>

#include "shell/siphash.h"

namespace orvane::shell {

AssetHashParts asset_hash_parts(std::uint64_t hash_key, std::string_view key) {
  Hash128 h = siphash13_128(0, hash_key, key);
  // g is the top 32 bits of the low half, f1 its bottom 32 bits, and f2 the bottom 32 bits of the
  // high half.
  return {static_cast<std::uint32_t>(h.low >> 32), static_cast<std::uint32_t>(h.low),
          static_cast<std::uint32_t>(h.high)};
}

std::uint32_t asset_slot(const AssetHashParts& h, const Displacement& d, std::size_t entries) {
  // For example, d1 2, d2 1, f1 3 and f2 4 give 11, which is slot 1 with 5 entries.
  std::uint32_t v = d.d2 + h.f1 * d.d1 + h.f2;  // 32-bit wrap-around on purpose
  return static_cast<std::uint32_t>(v % entries);
}

std::optional<std::size_t> FrontEndAssets::slot_of(std::string_view key) const {
  // This guards both modulos below against a zero divisor.
  if (displacements.empty() || entries.empty()) return std::nullopt;
  auto h = asset_hash_parts(hash_key, key);
  const Displacement& d = displacements[h.g % displacements.size()];
  return asset_slot(h, d, entries.size());
}

namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

std::optional<std::string> decompress(const unsigned char* data, std::size_t size) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;
  std::string out;
  // The compressed size is only a first guess at the output size.
  out.reserve(size);
  std::size_t available_in = size;
  const std::uint8_t* next_in = data;
  std::uint8_t buffer[4096];
  for (;;) {
    std::size_t available_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                &available_out, &next_out, nullptr);
    // Output is kept before the result is checked, because the final call writes some too.
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // damaged, or ended early
  }
}

}  // namespace

std::optional<std::string> FrontEndAssets::get(std::string_view key) const {
  auto slot = slot_of(key);
  if (!slot) return std::nullopt;
  const AssetEntry& e = entries[*slot];
  // A key outside the table still hashes to a slot, so only this comparison rejects it.
  if (e.path != key) return std::nullopt;
  return decompress(e.data, e.size);
}

}  // namespace orvane::shell
