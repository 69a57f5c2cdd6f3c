#include "port_forwarding/accept_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <mutex>

#include "core/app_error.h"

namespace orvane::port_forwarding {

using console::Symbol;

Result<UniqueFd> bind_listener(const std::string& address, std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    return fail(AppError::text(IoError::from_errno(EINVAL).display()));
  }
  // Non-blocking: the loop polls before each accept, and a retry after a
  // pause may find nothing to accept.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return fail(AppError::text(IoError::from_errno(errno).display()));
  // A port whose last connections linger in TIME_WAIT can be listened on again.
  int yes = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), 1024) != 0) {
    return fail(AppError::text(IoError::from_errno(errno).display()));
  }
  return fd;
}

std::string peer_text(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "unknown";
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
  return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6->sin6_port));
}

namespace {

// How long a loop that found the descriptor table full waits before it tries again.
constexpr int kRetryAfterMs = 100;

// A connection that failed between the handshake and the accept: the next
// one may be fine.
bool aborted_connection(int error) {
  switch (error) {
    case EAGAIN:
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

// Out of descriptors or kernel memory: passes once other connections close.
bool out_of_resources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

struct AcceptLoop::Shared {
  UniqueFd listener;
  UniqueFd wake;  // signalled by `cancel`
  console::Tag tag;
  Handler handler;
  mutable std::mutex mutex;
  std::optional<std::string> end;  // why the loop ended by itself

  void run() {
    bool waiting = false;  // for resources: the listener is left alone until the pause ends
    for (;;) {
      pollfd fds[2] = {{waiting ? -1 : listener.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
      int ready = ::poll(fds, 2, waiting ? kRetryAfterMs : -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        finish(errno);
        break;
      }
      if (fds[1].revents) break;
      int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        int error = errno;
        if (error == EWOULDBLOCK || aborted_connection(error)) {
          waiting = false;  // a descriptor was there to take
          continue;
        }
        if (out_of_resources(error)) {
          if (!waiting) console::line(tag, Symbol::Error, "Accept error: " + text_of(error));
          waiting = true;
          continue;
        }
        finish(error);
        break;
      }
      waiting = false;
      UniqueFd connection(fd);
      console::line(tag, Symbol::Link, "New connection from " + peer_text(connection.get()));
      handler(std::move(connection));
    }
    listener.reset();
  }

  static std::string text_of(int error) { return IoError::from_errno(error).display(); }

  void finish(int error) {
    std::string text = "Accept error: " + text_of(error);
    console::line(tag, Symbol::Error, text);
    std::lock_guard lock(mutex);
    end = std::move(text);
  }
};

AcceptLoop::AcceptLoop(Private, std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
  thread_ = std::jthread([shared = shared_.get()] { shared->run(); });
}

std::unique_ptr<AcceptLoop> AcceptLoop::start(UniqueFd listener, console::Tag tag,
                                              Handler handler) {
  auto shared = std::make_shared<Shared>();
  shared->listener = std::move(listener);
  shared->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  shared->tag = tag;
  shared->handler = std::move(handler);
  return std::make_unique<AcceptLoop>(Private{}, std::move(shared));
}

void AcceptLoop::cancel() {
  if (!thread_.joinable()) return;
  std::uint64_t one = 1;
  (void)!::write(shared_->wake.get(), &one, sizeof one);
  thread_.join();
}

std::optional<std::string> AcceptLoop::ended() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->end;
}

AcceptLoop::~AcceptLoop() {
  cancel();
}

}  // namespace orvane::port_forwarding
