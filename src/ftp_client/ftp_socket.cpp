/*
 * Wraps non-blocking POSIX sockets so that every wait goes through one poll loop. That loop also
 * watches the canceller's eventfd and checks the deadline again each time round. Connects, reads
 * and writes first try the call itself and poll only when it would block. Address helpers read a
 * socket's own or peer address, compare hosts and swap ports.
 */
#include "ftp_client/ftp_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace orvane::ftp_client {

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

// htons stores the port in network byte order; an address of another family comes back unchanged.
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
  // EAGAIN and ETIMEDOUT both give kTimedOut, so a caller that compares the message with
  // kTimedOut, as connect_address does, sees either one as a timeout.
  switch (error) {
    case ECONNRESET:
      return "connection reset by peer";
    case EPIPE:
      return "broken pipe";
    case EAGAIN:
    case ETIMEDOUT:
      return std::string(kTimedOut);
    default:
      return std::strerror(error);
  }
}

Canceller::Canceller() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void Canceller::cancel() {
  // The flag is set before the eventfd is written, so a wait woken by the descriptor finds
  // cancelled() true when it checks again at the top of its loop.
  cancelled_.store(true);
  const std::uint64_t one = 1;
  (void)!::write(fd_.get(), &one, sizeof one);
}

namespace {

// Polls `count` descriptors (at most two) and the canceller until one is
// ready; `fds` then holds their events.
Result<void> wait_for(pollfd* fds, nfds_t count, Until until) {
  // Three slots hold up to two caller descriptors plus the canceller. The caller's array is
  // copied, so the canceller's entry never appears in `fds`.
  pollfd all[3];
  std::copy(fds, fds + count, all);
  nfds_t watched = count;
  if (until.cancel) all[watched++] = {until.cancel->fd(), POLLIN, 0};
  for (;;) {
    if (until.cancel && until.cancel->cancelled())
      return fail(AppError::text(std::string(kDisconnected)));
    // Rounding up keeps a remainder such as 0.4 ms from becoming 0. Poll then waits 1 ms, and the
    // next pass finds the time used up. The cap of 60000 keeps the value within int.
    const auto left = std::chrono::ceil<Millis>(until.deadline - Clock::now());
    if (left.count() <= 0) return fail(AppError::text(std::string(kTimedOut)));
    const int n =
        ::poll(all, watched, static_cast<int>(std::min<Millis::rep>(left.count(), 60000)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(AppError::text(errno_text(errno)));
    }
    if (n == 0) continue;  // the deadline is checked again above
    // A readable canceller loops back, so the check at the top reports kDisconnected even when a
    // socket was also ready.
    if (until.cancel && all[count].revents) continue;
    std::copy(all, all + count, fds);
    return {};
  }
}

Result<void> wait_one(int fd, short events, Until until) {
  pollfd p{fd, events, 0};
  return wait_for(&p, 1, until);
}

}  // namespace

Result<UniqueFd> connect_address(const SocketAddress& address, Until until) {
  // The socket is non-blocking from the start, so connect returns EINPROGRESS and the wait for it
  // is bounded by `until`.
  UniqueFd fd(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return fail(AppError::text(errno_text(errno)));
  if (::connect(fd.get(), address.get(), address.length) != 0) {
    if (errno != EINPROGRESS) return fail(AppError::text(errno_text(errno)));
    if (auto ready = wait_one(fd.get(), POLLOUT, until); !ready) {
      // Only a timeout is renamed; a disconnect passes through with its own text.
      if (ready.error().message() == kTimedOut) return fail(AppError::text("timed out connecting"));
      return fail(std::move(ready).error());
    }
    // A writable socket alone does not mean it connected: SO_ERROR holds the outcome, such as a
    // refused connection.
    int error = 0;
    socklen_t len = sizeof error;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len);
    if (error != 0) return fail(AppError::text(errno_text(error)));
  }
  return fd;
}

Result<UniqueFd> connect_host(const std::string& host, std::uint16_t port, Until until) {
  addrinfo hints{};
  // AF_UNSPEC asks for both IPv4 and IPv6 addresses.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    return fail(AppError::text(std::string(::gai_strerror(rc))));
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
  AppError last = AppError::text("no address");
  // Every address shares the same `until`, so a slow first address uses up time left for the
  // others.
  for (addrinfo* a = found; a; a = a->ai_next) {
    SocketAddress address;
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    auto fd = connect_address(address, until);
    if (fd) return fd;
    last = std::move(fd).error();
  }
  return fail(std::move(last));
}

void reset_on_close(int fd) {
  // A linger time of zero makes close send a reset instead of a normal end, and unsent data is
  // dropped.
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

namespace {

// Runs `attempt` (a recv or send that does not block) until it moves bytes;
// it is tried before any wait, so a busy stream costs no poll per block,
// and `until` is checked before every try as it is before every wait.
template <typename Attempt>
Result<std::size_t> move_some(int fd, short events, Until until, Attempt attempt) {
  for (;;) {
    if (until.cancel && until.cancel->cancelled())
      return fail(AppError::text(std::string(kDisconnected)));
    if (Clock::now() >= until.deadline) return fail(AppError::text(std::string(kTimedOut)));
    ssize_t n = attempt();
    // A recv that returns 0 means end of stream and is passed on as 0.
    if (n >= 0) return static_cast<std::size_t>(n);
    // When the call would block, the code waits and then tries again; after EINTR it tries again
    // at once.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      ORVANE_TRY(wait_one(fd, events, until));
    } else if (errno != EINTR) {
      return fail(AppError::text(errno_text(errno)));
    }
  }
}

}  // namespace

Result<std::size_t> read_some(int fd, char* buffer, std::size_t size, Until until) {
  return move_some(fd, POLLIN, until, [&] { return ::recv(fd, buffer, size, MSG_DONTWAIT); });
}

Result<std::size_t> write_some(int fd, std::string_view bytes, Until until) {
  return move_some(fd, POLLOUT, until, [&] {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE signal.
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  });
}

Result<void> write_all(int fd, std::string_view bytes, Until until) {
  while (!bytes.empty()) bytes.remove_prefix(ORVANE_TRY(write_some(fd, bytes, until)));
  return {};
}

Result<void> wait_readable(int fd, Until until) {
  return wait_one(fd, POLLIN, until);
}

Result<int> wait_readable_either(int first, int second, Until until) {
  pollfd p[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
  ORVANE_TRY(wait_for(p, 2, until));
  // When both are ready, `first` is returned.
  return p[0].revents ? first : second;
}

bool readable_now(int fd) {
  pollfd p{fd, POLLIN, 0};
  // A zero timeout means no waiting. poll also reports a hang-up or an error it was not asked for,
  // so either of those counts as readable too.
  return ::poll(&p, 1, 0) > 0;
}

namespace {

template <auto Get>
Result<SocketAddress> address_of(int fd) {
  SocketAddress a;
  a.length = sizeof a.storage;
  if (Get(fd, reinterpret_cast<sockaddr*>(&a.storage), &a.length) != 0) {
    return fail(AppError::text(errno_text(errno)));
  }
  return a;
}

}  // namespace

Result<SocketAddress> local_address(int fd) {
  return address_of<::getsockname>(fd);
}
Result<SocketAddress> peer_address(int fd) {
  return address_of<::getpeername>(fd);
}

}  // namespace orvane::ftp_client
