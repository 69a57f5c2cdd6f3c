#include "shell/call_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "core/new_id.h"

namespace orvane::shell {

namespace {

struct Peer {
  UniqueFd fd;
  std::string buffer;
  bool known = false;  // it sent the secret
};

// Compares in time that does not depend on where the two differ.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool same_user(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == geteuid();
}

// Takes the whole frames in `peer`'s buffer; false when the peer must go (a
// wrong secret, a frame too long).
bool take_frames(Peer& peer, const std::string& secret, const CallSocket::Deliver& deliver,
                 const CallSocket::PageChanged& page_changed) {
  std::size_t at = 0;
  while (peer.buffer.size() - at >= 4) {
    std::uint32_t size = 0;
    for (int i = 3; i >= 0; --i)
      size = (size << 8) | static_cast<unsigned char>(peer.buffer[at + i]);
    // Until the secret has come, nothing longer than it is read.
    if (size > (peer.known ? CallSocket::kMostMessage : secret.size())) return false;
    if (peer.buffer.size() - at - 4 < size) break;
    std::string text = peer.buffer.substr(at + 4, size);
    at += 4 + size;
    if (!peer.known) {
      if (!same_secret(text, secret)) return false;
      peer.known = true;
    } else if (text.empty()) {
      page_changed();
    } else {
      deliver(std::move(text));
    }
  }
  peer.buffer.erase(0, at);
  return true;
}

}  // namespace

Result<std::unique_ptr<CallSocket>> CallSocket::open(Deliver deliver, PageChanged page_changed) {
  UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener) return fail(AppError::io(IoError::from_errno(errno)));
  std::string name = "orvane-calls-" + new_id();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name: nothing in the file system to leave behind or to race.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener.get(), 4) != 0) {
    return fail(AppError::io(IoError::from_errno(errno)));
  }
  UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return fail(AppError::io(IoError::from_errno(errno)));
  std::unique_ptr<CallSocket> socket(new CallSocket(std::move(listener), std::move(wake),
                                                    std::move(name), new_id() + new_id(),
                                                    std::move(deliver), std::move(page_changed)));
  socket->thread_.start([raw = socket.get()] { raw->run(); });
  return socket;
}

CallSocket::CallSocket(UniqueFd listener, UniqueFd wake, std::string name, std::string secret,
                       Deliver deliver, PageChanged page_changed)
    : listener_(std::move(listener)),
      wake_(std::move(wake)),
      name_(std::move(name)),
      secret_(std::move(secret)),
      deliver_(std::move(deliver)),
      page_changed_(std::move(page_changed)) {}

CallSocket::~CallSocket() {
  stopping_ = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = write(wake_.get(), &one, sizeof one);
  thread_.join();
}

// Out of memory, most likely: every peer goes (the web process's calls then
// fail, and the page posts them as WebKit's messages), and the socket goes on.
void CallSocket::run() {
  while (!stopping_) {
    try {
      serve();
      return;
    } catch (const std::exception&) {
      known_peers_ = 0;
    }
  }
}

void CallSocket::serve() {
  std::vector<Peer> peers;
  std::vector<char> chunk(64u << 10);
  while (!stopping_) {
    std::vector<pollfd> fds = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    for (const Peer& p : peers) fds.push_back({p.fd.get(), POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents & POLLIN) {
      UniqueFd fd(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (fd && same_user(fd.get())) peers.push_back({std::move(fd), {}, false});
    }
    // Newly accepted peers are not in `fds` yet: only the first ones are read.
    std::vector<bool> gone(peers.size(), false);
    for (std::size_t i = 0; i + 2 < fds.size(); ++i) {
      if (!fds[i + 2].revents) continue;
      Peer& peer = peers[i];
      const bool known = peer.known;
      // Frames are taken after each read, so a buffer holds at most one
      // message and a read.
      while (!gone[i]) {
        ssize_t n = read(peer.fd.get(), chunk.data(), chunk.size());
        if (n > 0) {
          peer.buffer.append(chunk.data(), static_cast<std::size_t>(n));
          gone[i] = !take_frames(peer, secret_, deliver_, page_changed_);
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        gone[i] = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
      }
      if (peer.known && !known) ++known_peers_;
      if (gone[i] && peer.known) --known_peers_;
    }
    for (std::size_t i = gone.size(); i-- > 0;) {
      if (gone[i]) peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

}  // namespace orvane::shell
