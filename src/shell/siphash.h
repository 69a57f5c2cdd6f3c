#pragma once

#include <cstdint>
#include <string_view>

namespace orvane::shell {

struct Hash128 {
  std::uint64_t low;
  std::uint64_t high;
};

// SipHash-1-3 with a 128-bit result, as the embedded-asset table's perfect hash uses.
Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view data);

}  // namespace orvane::shell
