/*
 * Computes the BLAKE3 hash of a message that fits one 64-byte block with a single compression. The
 * message is zero-padded into a block and read as sixteen little-endian words. These words are
 * mixed through seven rounds into a state seeded from the IV and from the chunk-start, chunk-end
 * and root flags. The hash is then folded out of the state's two halves. Input longer than a block
 * returns the zeroed output untouched.
 */
#include "quorvex/blake3_block.h"

#include <cstring>

namespace orvane::quorvex {

namespace {

constexpr std::array<std::uint32_t, 8> kIv = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                              0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
constexpr std::array<std::size_t, 16> kPermutation = {2, 6,  3,  10, 7, 0,  4,  13,
                                                      1, 11, 12, 5,  9, 14, 15, 8};
// These flag bits are OR'd together into the last state word, because the one block is at once the
// start and end of the only chunk and the root of the tree.
constexpr std::uint32_t kChunkStart = 1, kChunkEnd = 2, kRoot = 8;

// The shift is always 7, 8, 12 or 16 here, so neither shift reaches 32, which would be undefined
// for a 32-bit value.
constexpr std::uint32_t rotr(std::uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

// Mixes two message words into four state words; every addition wraps modulo 2^32 as unsigned
// arithmetic.
void g(std::array<std::uint32_t, 16>& s, int a, int b, int c, int d, std::uint32_t x,
       std::uint32_t y) {
  s[a] = s[a] + s[b] + x;
  s[d] = rotr(s[d] ^ s[a], 16);
  s[c] = s[c] + s[d];
  s[b] = rotr(s[b] ^ s[c], 12);
  s[a] = s[a] + s[b] + y;
  s[d] = rotr(s[d] ^ s[a], 8);
  s[c] = s[c] + s[d];
  s[b] = rotr(s[b] ^ s[c], 7);
}

// The first four calls mix the columns and the last four the diagonals, each taking two message
// words, so one round consumes all sixteen in order.
void round(std::array<std::uint32_t, 16>& s, const std::array<std::uint32_t, 16>& m) {
  g(s, 0, 4, 8, 12, m[0], m[1]);
  g(s, 1, 5, 9, 13, m[2], m[3]);
  g(s, 2, 6, 10, 14, m[4], m[5]);
  g(s, 3, 7, 11, 15, m[6], m[7]);
  g(s, 0, 5, 10, 15, m[8], m[9]);
  g(s, 1, 6, 11, 12, m[10], m[11]);
  g(s, 2, 7, 8, 13, m[12], m[13]);
  g(s, 3, 4, 9, 14, m[14], m[15]);
}

}  // namespace

std::array<std::uint8_t, 32> blake3_one_block(std::string_view message) {
  std::array<std::uint8_t, 32> out{};
  // Returning before the memcpy keeps a longer message from overrunning the block.
  if (message.size() > kBlake3BlockLen) return out;
  std::array<std::uint8_t, kBlake3BlockLen> block{};
  std::memcpy(block.data(), message.data(), message.size());
  std::array<std::uint32_t, 16> m{};
  for (std::size_t i = 0; i < 16; ++i) {
    // The words are assembled little-endian: bytes 01 02 03 04 give the word 0x04030201.
    m[i] = std::uint32_t{block[4 * i]} | std::uint32_t{block[4 * i + 1]} << 8 |
           std::uint32_t{block[4 * i + 2]} << 16 | std::uint32_t{block[4 * i + 3]} << 24;
  }
  // The first block of the only chunk is also its last and the root: counter
  // 0, the message length as the block length.
  std::array<std::uint32_t, 16> s = {kIv[0],
                                     kIv[1],
                                     kIv[2],
                                     kIv[3],
                                     kIv[4],
                                     kIv[5],
                                     kIv[6],
                                     kIv[7],
                                     kIv[0],
                                     kIv[1],
                                     kIv[2],
                                     kIv[3],
                                     0,
                                     0,
                                     static_cast<std::uint32_t>(message.size()),
                                     kChunkStart | kChunkEnd | kRoot};
  for (int r = 0; r < 7; ++r) {
    round(s, m);
    // The words are permuted only between rounds, six times for seven rounds, so the break skips a
    // permutation no round would use.
    if (r == 6) break;
    std::array<std::uint32_t, 16> next{};
    for (std::size_t i = 0; i < 16; ++i) next[i] = m[kPermutation[i]];
    m = next;
  }
  // Output word i is s[i] ^ s[i+8], and only eight words are needed for 32 bytes; each is written
  // low byte first.
  for (std::size_t i = 0; i < 8; ++i) {
    std::uint32_t w = s[i] ^ s[i + 8];
    for (std::size_t k = 0; k < 4; ++k) out[4 * i + k] = static_cast<std::uint8_t>(w >> (8 * k));
  }
  return out;
}

}  // namespace orvane::quorvex
