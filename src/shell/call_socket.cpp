#include "shell/call_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "core/new_id.h"
#include "page_channel/page_wire.h"

namespace orvane::shell {

namespace {

using Clock = std::chrono::steady_clock;

// Out of descriptors (or of memory), a connection waiting keeps the listener
// readable and every accept fails at once: the listener rests this long.
constexpr auto kListenerRest = std::chrono::milliseconds(200);

// The buffer a large answer needed is not kept for the small frames after it.
constexpr std::size_t kKeepSending = 1u << 20;

struct Peer {
  UniqueFd fd;
  std::string buffer;
  bool known = false;       // it sent the secret
  Clock::time_point due{};  // when it goes if it has not
};

// Whether an accept that failed so may be tried again at once: the failure
// was the connection's own, not the process's.
bool passing_failure(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED;
}

// How long poll may wait (ms, or -1 for as long as it takes): until the
// listener has rested, or the first unproven peer's time is up. `peers` is in
// the order they came, so the first unproven is due first. Rounded up, so
// poll never wakes before either.
int poll_timeout(const std::vector<Peer>& peers, Clock::time_point listen_from,
                 Clock::time_point now) {
  std::optional<Clock::time_point> until;
  if (listen_from > now) until = listen_from;
  auto first = std::find_if(peers.begin(), peers.end(), [](const Peer& p) { return !p.known; });
  if (first != peers.end() && (!until || first->due < *until)) until = first->due;
  if (!until) return -1;
  if (*until <= now) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
  return static_cast<int>(std::min<decltype(ms)>(ms, 60'000));
}

// Drops unproven peers whose time is up, and the oldest beyond the few that
// may wait; `peers` is in the order they came. A known peer stays.
void drop_unproven(std::vector<Peer>& peers, Clock::time_point now) {
  auto unproven = static_cast<std::size_t>(
      std::count_if(peers.begin(), peers.end(), [](const Peer& p) { return !p.known; }));
  for (auto p = peers.begin(); p != peers.end();) {
    if (p->known || (p->due > now && unproven <= CallSocket::kMostUnproven)) {
      ++p;
      continue;
    }
    --unproven;
    p = peers.erase(p);
  }
}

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
// `known` runs as the secret matches, before any frame after it is handed on.
template <typename Known>
bool take_frames(Peer& peer, const std::string& secret, const CallSocket::Handlers& handlers,
                 Known known) {
  bool keep = true;
  page_wire::take_frames(peer.buffer, [&](std::string_view text) {
    if (!peer.known) {
      keep = same_secret(text, secret);
      if (keep) {
        peer.known = true;
        known(peer);
      }
    } else if (text.empty()) {
      handlers.page_changed();
    } else if (page_wire::is_reply(text)) {
      handlers.replied(text);
    } else {
      handlers.deliver(std::string(text));
    }
    return keep;
  });
  // Until the secret has come, nothing longer than it is read.
  const auto next = page_wire::frame_length(peer.buffer);
  return keep && !(next && *next > (peer.known ? CallSocket::kMostMessage : secret.size()));
}

}  // namespace

Result<std::unique_ptr<CallSocket>> CallSocket::open(Handlers handlers) {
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
                                                    std::move(handlers)));
  socket->thread_.start([raw = socket.get()] { raw->run(); });
  return socket;
}

CallSocket::CallSocket(UniqueFd listener, UniqueFd wake, std::string name, std::string secret,
                       Handlers handlers)
    : listener_(std::move(listener)),
      wake_(std::move(wake)),
      name_(std::move(name)),
      secret_(std::move(secret)),
      handlers_(std::move(handlers)) {}

CallSocket::~CallSocket() {
  stopping_ = true;
  wake();
  thread_.join();
}

void CallSocket::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = write(wake_.get(), &one, sizeof one);
}

void CallSocket::lose_outbound() {
  sending_.clear();
  sent_ = 0;
  handlers_.dropped();
}

// Out of memory, most likely: every peer goes (the web process's calls then
// fail, and the page posts them as WebKit's messages), and the socket goes on.
void CallSocket::run() {
  while (!stopping_) {
    try {
      serve();
      break;
    } catch (const std::exception&) {
      known_peers_ = 0;
      lose_outbound();
    }
  }
  lose_outbound();  // closing: what was sent will have no reply
}

// Frames go to the first known peer (the web process's page channel) while
// it lasts; written here, never by the caller, so no thread waits on a page
// that does not read.
void CallSocket::serve() {
  std::vector<Peer> peers;
  std::vector<char> chunk(64u << 10);
  int out_fd = -1;  // the peer frames go to
  // A known peer takes frames before its first message is handed on, so
  // the answers to its first calls go to it too.
  auto take_as_known = [&](const Peer& peer) {
    ++known_peers_;
    if (out_fd < 0) out_fd = peer.fd.get();
  };
  Clock::time_point listen_from{};  // the listener rests until then
  while (!stopping_) {
    if (out_fd >= 0 && sending_.empty()) handlers_.outbound(sending_);
    Clock::time_point now = Clock::now();
    // A negative descriptor is left out of the poll while the listener rests.
    std::vector<pollfd> fds = {{listen_from <= now ? listener_.get() : -1, POLLIN, 0},
                               {wake_.get(), POLLIN, 0}};
    for (const Peer& p : peers) {
      const bool out = p.fd.get() == out_fd && !sending_.empty();
      fds.push_back({p.fd.get(), static_cast<short>(POLLIN | (out ? POLLOUT : 0)), 0});
    }
    if (poll(fds.data(), fds.size(), poll_timeout(peers, listen_from, now)) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    now = Clock::now();
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] auto n = read(wake_.get(), &count, sizeof count);
    }
    std::vector<short> ready(fds.size() - 2);
    for (std::size_t i = 0; i < ready.size(); ++i) ready[i] = fds[i + 2].revents;
    if (fds[0].revents & POLLIN) {
      UniqueFd fd(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!fd && !passing_failure(errno)) listen_from = now + kListenerRest;
      if (fd && same_user(fd.get())) {
        // Read at once: the page channel's secret is most likely there.
        peers.push_back({std::move(fd), {}, false, now + CallSocket::kProveWithin});
        ready.push_back(POLLIN);
      }
    }
    std::vector<bool> gone(peers.size(), false);
    for (std::size_t i = 0; i < peers.size(); ++i) {
      if (!ready[i]) continue;
      Peer& peer = peers[i];
      // Frames are taken after each read, so a buffer holds at most one
      // message and a read.
      while (!gone[i] && (ready[i] & ~POLLOUT)) {
        ssize_t n = read(peer.fd.get(), chunk.data(), chunk.size());
        if (n > 0) {
          peer.buffer.append(chunk.data(), static_cast<std::size_t>(n));
          gone[i] = !take_frames(peer, secret_, handlers_, take_as_known);
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        gone[i] = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
      }
      while (!gone[i] && peer.fd.get() == out_fd && !sending_.empty()) {
        ssize_t n =
            ::send(peer.fd.get(), sending_.data() + sent_, sending_.size() - sent_, MSG_NOSIGNAL);
        if (n > 0) {
          sent_ += static_cast<std::size_t>(n);
          if (sent_ == sending_.size()) {
            sending_.clear();
            if (sending_.capacity() > kKeepSending) std::string().swap(sending_);
            sent_ = 0;
          }
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        gone[i] = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
      }
      if (gone[i] && peer.known) --known_peers_;
    }
    for (std::size_t i = gone.size(); i-- > 0;) {
      if (!gone[i]) continue;
      if (peers[i].fd.get() == out_fd) {
        out_fd = -1;
        lose_outbound();
      }
      peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // After the reads: a peer that has just sent the secret stays.
    drop_unproven(peers, now);
    // Another known peer (a new web process) takes the frames from now on.
    if (out_fd < 0) {
      for (const Peer& p : peers) {
        if (!p.known) continue;
        out_fd = p.fd.get();
        break;
      }
    }
  }
}

}  // namespace orvane::shell
