/*
 * Computes a keyed 128-bit SipHash-1-3 of a byte string: one round per 8-byte little-endian word,
 * then three finalization rounds for each 64-bit half.
 */
#include "shell/siphash.h"

#include <cstring>

namespace orvane::shell {

namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

struct State {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void compress(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t out = 0;
  for (std::size_t i = 0; i < n; ++i) out |= std::uint64_t(p[i]) << (8 * i);
  return out;
}

}  // namespace

Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL ^ 0xee, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t n = data.size();
  // Bytes that fill whole 8-byte words; for n = 13, full = 8 and 5 bytes are left for the last
  // word.
  std::size_t full = n & ~std::size_t{7};
  for (std::size_t i = 0; i < full; i += 8) s.compress(load_le(p + i, 8));
  // The last word puts the length in its top byte, above the leftover bytes: n = 13 gives 13 << 56
  // with five data bytes below it. Only the low 8 bits of n survive the shift.
  std::uint64_t last = (std::uint64_t(n) << 56) | load_le(p + full, n - full);
  s.compress(last);

  s.v2 ^= 0xee;
  for (int i = 0; i < 3; ++i) s.round();
  std::uint64_t low = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  // The high half continues from the state the low half left, with its own tweak and three more
  // rounds.
  s.v1 ^= 0xdd;
  for (int i = 0; i < 3; ++i) s.round();
  std::uint64_t high = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return {low, high};
}

}  // namespace orvane::shell
