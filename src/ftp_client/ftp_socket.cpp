#include "ftp_client/ftp_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace orvane::ftp {

namespace {
constexpr std::string_view kReplyTimeout = "timed out waiting for the server";
}  // namespace

bool SocketAddress::same_host(const SocketAddress& other) const {
  if (storage.ss_family != other.storage.ss_family) return false;
  if (storage.ss_family == AF_INET) {
    auto a = reinterpret_cast<const sockaddr_in*>(&storage);
    auto b = reinterpret_cast<const sockaddr_in*>(&other.storage);
    return a->sin_addr.s_addr == b->sin_addr.s_addr;
  }
  if (storage.ss_family == AF_INET6) {
    auto a = reinterpret_cast<const sockaddr_in6*>(&storage);
    auto b = reinterpret_cast<const sockaddr_in6*>(&other.storage);
    return std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof a->sin6_addr) == 0;
  }
  return false;
}

SocketAddress SocketAddress::with_port(std::uint16_t port) const {
  SocketAddress out = *this;
  if (out.storage.ss_family == AF_INET) {
    reinterpret_cast<sockaddr_in*>(&out.storage)->sin_port = htons(port);
  } else if (out.storage.ss_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(&out.storage)->sin6_port = htons(port);
  }
  return out;
}

std::string errno_text(int error) {
  switch (error) {
    case ECONNRESET:
      return "connection reset by peer";
    case EPIPE:
      return "broken pipe";
    case EAGAIN:
    case ETIMEDOUT:
      return std::string(kReplyTimeout);
    default:
      return std::strerror(error);
  }
}

namespace {

int poll_all(pollfd* fds, nfds_t count, Millis limit) {
  for (;;) {
    int n = ::poll(fds, count, static_cast<int>(limit.count()));
    if (n >= 0 || errno != EINTR) return n;
  }
}

int wait_for(int fd, short events, Millis limit) {
  pollfd p{fd, events, 0};
  return poll_all(&p, 1, limit);
}

}  // namespace

Outcome<UniqueFd> connect_address(const SocketAddress& address, Millis limit) {
  UniqueFd fd(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(errno_text(errno));
  int flags = ::fcntl(fd.get(), F_GETFL);
  ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
  if (::connect(fd.get(), address.get(), address.length) != 0) {
    if (errno != EINPROGRESS) return fail(errno_text(errno));
    int n = wait_for(fd.get(), POLLOUT, limit);
    if (n == 0) return fail(std::string("timed out connecting"));
    if (n < 0) return fail(errno_text(errno));
    int error = 0;
    socklen_t len = sizeof error;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len);
    if (error != 0) return fail(errno_text(error));
  }
  ::fcntl(fd.get(), F_SETFL, flags);
  return fd;
}

Outcome<UniqueFd> connect_host(const std::string& host, std::uint16_t port, Millis limit) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    return fail(std::string(::gai_strerror(rc)));
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
  std::string last = "no address";
  for (addrinfo* a = found; a; a = a->ai_next) {
    SocketAddress address;
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    auto fd = connect_address(address, limit);
    if (fd) return fd;
    last = std::move(fd).error();
  }
  return fail(std::move(last));
}

void set_io_time_limit(int fd, Millis limit) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void reset_on_close(int fd) {
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

Outcome<std::size_t> read_some(int fd, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::recv(fd, buffer, size, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(errno_text(errno));
  }
}

Outcome<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Outcome<void> wait_readable(int fd, Millis limit) {
  int n = wait_for(fd, POLLIN, limit);
  if (n == 0) return fail(std::string(kReplyTimeout));
  if (n < 0) return fail(errno_text(errno));
  return {};
}

Outcome<int> wait_readable_either(int first, int second, Millis limit) {
  pollfd p[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
  int n = poll_all(p, 2, limit);
  if (n == 0) return fail(std::string(kReplyTimeout));
  if (n < 0) return fail(errno_text(errno));
  return p[0].revents ? first : second;
}

namespace {

template <auto Get>
Outcome<SocketAddress> address_of(int fd) {
  SocketAddress a;
  a.length = sizeof a.storage;
  if (Get(fd, reinterpret_cast<sockaddr*>(&a.storage), &a.length) != 0) {
    return fail(errno_text(errno));
  }
  return a;
}

}  // namespace

Outcome<SocketAddress> local_address(int fd) {
  return address_of<::getsockname>(fd);
}
Outcome<SocketAddress> peer_address(int fd) {
  return address_of<::getpeername>(fd);
}

}  // namespace orvane::ftp
