// A listening socket and the thread that accepts its connections, one per
// started forward. Each accepted connection is handed to the forward's
// handler, which passes it on without waiting.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/app_error.h"
#include "core/log.h"
#include "core/unique_fd.h"

namespace orvane::port_forwarding {

// A TCP listener bound to `address` (an IPv4 literal) and `port`; the error
// is the system's text.
Result<UniqueFd> bind_listener(const std::string& address, std::uint16_t port);

// "address:port" of a connected socket's peer.
std::string peer_text(int fd);

class AcceptLoop {
 public:
  // Runs on the loop's thread for each accepted connection; must not block.
  using Handler = std::function<void(UniqueFd connection)>;

  // Prints "🔗 [tag] New connection from {peer}" for each connection. A full
  // descriptor table (or kernel memory) is printed once and waited out, the
  // accept retried until it passes; any other accept error is printed and
  // ends the loop, closing the listener.
  static std::unique_ptr<AcceptLoop> start(UniqueFd listener, console::Tag tag, Handler handler);

  // "Accept error: {}" once the loop has ended by itself; nothing while it
  // runs or after `cancel`.
  std::optional<std::string> ended() const;

  // Stops the loop and joins its thread; the listener is closed when this
  // returns, so the port refuses new connections. Connections already
  // accepted go on.
  void cancel();
  // Cancels. Never called from the handler (the loop's own thread).
  ~AcceptLoop();

  AcceptLoop(const AcceptLoop&) = delete;
  AcceptLoop& operator=(const AcceptLoop&) = delete;

  struct Shared;

 private:
  struct Private {};

 public:
  AcceptLoop(Private, std::shared_ptr<Shared> shared);

 private:
  std::shared_ptr<Shared> shared_;
  std::jthread thread_;  // holds no share of `shared_`: joined before it goes
};

}  // namespace orvane::port_forwarding
