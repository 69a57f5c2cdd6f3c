// TCP sockets for the FTP client: every wait has a deadline and can be
// cancelled from another thread.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/unique_fd.h"

namespace orvane::ftp_client {

using Millis = std::chrono::milliseconds;

// An address of a connected socket or a peer.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  bool same_host(const SocketAddress& other) const;
  // The same host with another port.
  SocketAddress with_port(std::uint16_t port) const;
};

std::string errno_text(int error);

using Clock = std::chrono::steady_clock;

// The texts of a wait that gave up.
inline constexpr std::string_view kTimedOut = "timed out waiting for the server";
inline constexpr std::string_view kDisconnected = "session disconnected";

// Ends a connection's waits from another thread: once cancelled, its
// descriptor stays readable, so every wait that watches it returns at once.
class Canceller {
 public:
  Canceller();
  void cancel();
  bool cancelled() const { return cancelled_.load(); }
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
  std::atomic<bool> cancelled_{false};
};

// How long a wait may last: until its deadline, or until `cancel` fires.
// Past the deadline a wait fails even when its socket is ready, so a peer
// that keeps sending cannot stretch it.
struct Until {
  Clock::time_point deadline;
  const Canceller* cancel = nullptr;
};

// Resolves host and port and tries each address in turn, all within one
// deadline; the last failure's text when none connects.
Result<UniqueFd> connect_host(const std::string& host, std::uint16_t port, Until until);
Result<UniqueFd> connect_address(const SocketAddress& address, Until until);

// Makes the coming close reset the connection: the peer sees an abort, not
// the end of the data.
void reset_on_close(int fd);
// Waits for bytes and reads what is there into `buffer`; 0 at end of stream.
Result<std::size_t> read_some(int fd, char* buffer, std::size_t size, Until until);
// Waits for room and writes what fits of `bytes`; how much that was.
Result<std::size_t> write_some(int fd, std::string_view bytes, Until until);
Result<void> write_all(int fd, std::string_view bytes, Until until);
Result<void> wait_readable(int fd, Until until);
// Waits until `first` or `second` is readable; the one that is.
Result<int> wait_readable_either(int first, int second, Until until);
// Whether `fd` is readable now, without waiting.
bool readable_now(int fd);

Result<SocketAddress> local_address(int fd);
Result<SocketAddress> peer_address(int fd);

}  // namespace orvane::ftp_client
