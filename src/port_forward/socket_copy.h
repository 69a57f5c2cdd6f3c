// Copies between two connected sockets in both directions at once until
// both directions have ended (an end of stream on one side shuts the other
// side's writing half) or the first read or write error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::port_forwarding {

struct CopyResult {
  std::uint64_t a_to_b = 0;
  std::uint64_t b_to_a = 0;
  std::optional<std::string> error;
};

// Runs on the caller's thread; the sockets are made non-blocking.
CopyResult copy_both_ways(int a, int b);

}  // namespace orvane::port_forwarding
