// Blocking TCP sockets for the FTP client, every wait bounded by a time limit.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "core/unique_fd.h"

namespace orvane::ftp {

using Millis = std::chrono::milliseconds;
// The client's own error text, worded so the page can tell a lost connection.
template <typename T>
using Outcome = Expected<T, std::string>;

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

// Resolves host and port and tries each address in turn; the last failure's
// text when none connects.
Outcome<UniqueFd> connect_host(const std::string& host, std::uint16_t port, Millis limit);
Outcome<UniqueFd> connect_address(const SocketAddress& address, Millis limit);

// Reads and writes give up when nothing moves for `limit`.
void set_io_time_limit(int fd, Millis limit);
// Makes the coming close reset the connection: the peer sees an abort, not
// the end of the data.
void reset_on_close(int fd);
// Bytes read into `buffer`; 0 at end of stream.
Outcome<std::size_t> read_some(int fd, char* buffer, std::size_t size);
Outcome<void> write_all(int fd, std::string_view bytes);
// Waits until `fd` is readable, at most `limit`.
Outcome<void> wait_readable(int fd, Millis limit);
// Waits until `first` or `second` is readable, at most `limit`; the one that is.
Outcome<int> wait_readable_either(int first, int second, Millis limit);

Outcome<SocketAddress> local_address(int fd);
Outcome<SocketAddress> peer_address(int fd);

}  // namespace orvane::ftp
