// BLAKE3 of a message that fits one 64-byte block: the recovery key's
// checksum hashes 52 bytes, so one compression call is the whole hash.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orvane::quorvex {

inline constexpr std::size_t kBlake3BlockLen = 64;

// The unkeyed 32-byte BLAKE3 hash of `message` (at most 64 bytes; longer
// input is a programming error and gives an all-zero hash).
std::array<std::uint8_t, 32> blake3_one_block(std::string_view message);

}  // namespace orvane::quorvex
