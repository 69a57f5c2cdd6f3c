// The relays' event loop: one thread of the process carries every relay
// connection, from the onward connect to the last byte, so a connection
// costs no thread, and an idle one no buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/expected.h"
#include "core/unique_fd.h"

namespace orvane::port_forwarding {

struct RelayTarget {
  std::string host;
  std::uint16_t port = 0;
};

class RelayHub {
 public:
  // The process's hub, started on first use; a hub that could not start
  // (no thread or descriptor to be had) is tried again on the next call.
  static Expected<RelayHub*, std::string> process();

  // Takes over a connection accepted for `target` without waiting and
  // prints the relay's lines for it. The onward connect, name look-up
  // included, fails after `kConnectLimitSeconds`.
  void add(UniqueFd client, std::shared_ptr<const RelayTarget> target);

  static constexpr int kConnectLimitSeconds = 10;

  struct Loop;

 private:
  explicit RelayHub(std::shared_ptr<Loop> loop) : loop_(std::move(loop)) {}
  std::shared_ptr<Loop> loop_;
};

}  // namespace orvane::port_forwarding
