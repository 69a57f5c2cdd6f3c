/*
 * Opens IPv4 listening sockets and runs an accept loop on its own thread, handing each accepted
 * connection to a handler as a task on the command pool. `start` packs the listener, an eventfd
 * and the handler into a `Shared` that the thread co-owns. `cancel` signals the eventfd and joins;
 * destruction without it detaches the thread.
 */
#include "port_forward/accept_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>

#include "core/app_error.h"
#include "core/task_pool.h"

namespace orvane::port_forwarding {

using console::Symbol;

Expected<UniqueFd, std::string> bind_listener(const std::string& address, std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // Only an IPv4 address in text form parses here; anything else fails with the EINVAL text.
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    return fail(IoError::from_errno(EINVAL).display());
  }
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(IoError::from_errno(errno).display());
  // A port whose last connections linger in TIME_WAIT can be listened on again.
  int yes = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // Up to 1024 pending connections may queue; either failure reports errno's text.
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), 1024) != 0) {
    return fail(IoError::from_errno(errno).display());
  }
  return fd;
}

std::string peer_text(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  // Returns "unknown" when the peer's address can't be read.
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "unknown";
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
  }
  // Any family other than AF_INET is read as IPv6 and written as [address]:port.
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
  return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6->sin6_port));
}

// Owned by both the AcceptLoop and its thread, so the thread's state outlives a detached loop.
struct AcceptLoop::Shared {
  UniqueFd listener;
  UniqueFd wake;  // signalled by `cancel`
  console::Tag tag;
  Handler handler;

  void run() {
    for (;;) {
      pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
      // Waits with no timeout on both descriptors; only an interrupted wait is retried.
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        console::line(tag, Symbol::Error, "Accept error: " + IoError::from_errno(errno).display());
        break;
      }
      // A readable eventfd means `cancel` ran; it ends the loop even when a connection is also
      // waiting.
      if (fds[1].revents) break;
      int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        // Only "nothing to accept after all" is not an error.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        console::line(tag, Symbol::Error, "Accept error: " + IoError::from_errno(errno).display());
        break;
      }
      UniqueFd connection(fd);
      console::line(tag, Symbol::Link, "New connection from " + peer_text(connection.get()));
      // The move-only descriptor rides in a shared_ptr so the task's lambda is copyable; the
      // handler is copied into each task.
      auto shared_fd = std::make_shared<UniqueFd>(std::move(connection));
      TaskPool::commands().spawn(
          [handler = handler, shared_fd] { handler(std::move(*shared_fd)); });
    }
    // The listener is released on this thread once the loop ends, whether by cancel or by an
    // error.
    listener.reset();
  }
};

// The Private tag limits construction to `start` while still letting make_unique call this
// constructor.
AcceptLoop::AcceptLoop(Private, std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
  thread_ = std::thread([shared = shared_] { shared->run(); });
}

std::unique_ptr<AcceptLoop> AcceptLoop::start(UniqueFd listener, console::Tag tag,
                                              Handler handler) {
  auto shared = std::make_shared<Shared>();
  shared->listener = std::move(listener);
  // Non-blocking, so the write in `cancel` does not wait.
  shared->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  shared->tag = tag;
  shared->handler = std::move(handler);
  return std::make_unique<AcceptLoop>(Private{}, std::move(shared));
}

void AcceptLoop::cancel() {
  // A second cancel returns at once, the thread having been joined.
  if (!thread_.joinable()) return;
  std::uint64_t one = 1;
  (void)!::write(shared_->wake.get(), &one, sizeof one);
  thread_.join();
}

AcceptLoop::~AcceptLoop() {
  // An uncancelled loop keeps running after detach, its thread still holding `Shared` with the
  // listener and handler.
  if (thread_.joinable()) thread_.detach();
}

}  // namespace orvane::port_forwarding
