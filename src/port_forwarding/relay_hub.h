// The relays' event loop: one thread of the process carries every relay
// connection, from the onward connect to the last byte, so a connection
// costs no thread, and an idle one no buffer.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "core/app_error.h"
#include "core/unique_fd.h"

namespace orvane::port_forwarding {

struct RelayTarget {
  std::string host;
  std::uint16_t port = 0;
};

// Owns the loop's two threads: the event loop and the name look-ups. Both
// end when the hub goes; what its relays still carried is closed then.
class RelayHub {
 public:
  // A hub of its own. Its owner (the forward store) and every relay's accept
  // loop hold it, so it goes after the last of them.
  static Result<std::shared_ptr<RelayHub>> start();

  // Stops both threads and joins them. A name look-up under way is not
  // interrupted: the wait is bounded by the resolver's own time limits.
  ~RelayHub();
  RelayHub(const RelayHub&) = delete;
  RelayHub& operator=(const RelayHub&) = delete;

  // Takes over a connection accepted for `target` without waiting and
  // prints the relay's lines for it. The onward connect, name look-up
  // included, fails after `connect_limit()`.
  void add(UniqueFd client, std::shared_ptr<const RelayTarget> target);

  static constexpr int kConnectLimitSeconds = 10;
  // The onward connect's limit, `kConnectLimitSeconds` unless changed; a
  // change applies to connections that arrive after it. Tests shorten it.
  static std::chrono::milliseconds connect_limit();
  static void set_connect_limit(std::chrono::milliseconds limit);

  struct Loop;

 private:
  explicit RelayHub(std::unique_ptr<Loop> loop);

  std::unique_ptr<Loop> loop_;
  // Declared after the loop, so they are joined before it goes.
  std::jthread look_up_thread_;
  std::jthread loop_thread_;
};

}  // namespace orvane::port_forwarding
