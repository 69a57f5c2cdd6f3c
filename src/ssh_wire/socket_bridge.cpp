#include "ssh_wire/socket_bridge.h"

#include <libssh/libssh.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>
#include <vector>

#include "core/app_error.h"

namespace orvane::ssh_wire {

namespace {

// One read buffer for all bridges of the I/O thread: a socket is read in
// large pieces without a buffer per connection.
constexpr std::size_t kChunk = 256u << 10;
char* scratch() {
  thread_local std::vector<char> buffer(kChunk);
  return buffer.data();
}

std::string os_error(int code) {
  return IoError::from_errno(code).display();
}

bool would_block(int code) {
  return code == EAGAIN || code == EWOULDBLOCK;
}

}  // namespace

SocketBridge::SocketBridge(Connection::ChannelState& channel, int poll_fd, UniqueFd socket,
                           std::function<void(BridgeResult)> done)
    : channel_(channel), poll_fd_(poll_fd), socket_(std::move(socket)), done_(std::move(done)) {}

SocketBridge::~SocketBridge() {
  finish(std::string("the channel is closed"));
}

void SocketBridge::take_early(ChannelInbox& inbox, std::vector<ChannelMessage>& deferred,
                              bool held) {
  auto take = [&](ChannelMessage& m) {
    if (auto* data = std::get_if<ChannelData>(&m)) {
      if (!data->extended) down_.append(std::move(data->bytes));
    } else if (std::holds_alternative<ChannelEof>(m)) {
      channel_eof_ = true;
    } else if (std::holds_alternative<ChannelClose>(m)) {
      closed_ = true;
    } else if (std::holds_alternative<ChannelEnded>(m)) {
      finish(channel_.owner->end_reason());
    }
  };
  while (!finished_ && !closed_) {
    auto m = inbox.next_for(std::chrono::milliseconds(0));
    if (!m) break;
    take(*m);
  }
  // What was deferred came after the data libssh kept; the ends it marks
  // are acted on only once that data has been written (`step`).
  paused_ = held;
  for (auto& m : deferred) take(m);
  deferred.clear();
  watch();
}

int SocketBridge::on_data(const char* data, std::size_t len, bool extended) {
  // Extended data has no place on a TCP stream.
  if (finished_ || extended) return static_cast<int>(len);
  if (paused_) return 0;
  if (down_.size() >= kDownHigh) {
    paused_ = true;
    return 0;
  }
  std::size_t sent = 0;
  if (down_.empty()) {
    ssize_t n = ::send(socket_.get(), data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && !would_block(errno) && errno != EINTR) {
      finish(os_error(errno));
      return static_cast<int>(len);
    }
    sent = n > 0 ? static_cast<std::size_t>(n) : 0;
    result_.from_channel += sent;
  }
  if (sent < len) down_.append(std::string_view(data + sent, len - sent));
  return static_cast<int>(len);
}

void SocketBridge::on_ready(std::uint32_t events) {
  if (finished_) return;
  // A hang-up or error is read to its end even past the bound: the socket's
  // own buffer bounds it, and a socket that stays ready would spin the loop.
  if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) read_socket((events & (EPOLLHUP | EPOLLERR)) != 0);
  if (!finished_ && (events & (EPOLLOUT | EPOLLHUP | EPOLLERR)) && !down_.empty()) write_socket();
}

void SocketBridge::read_socket(bool to_end) {
  bool was_empty = channel_.pending.empty();
  while (!finished_ && !socket_eof_ && (to_end || channel_.pending.size() < kUpHigh)) {
    ssize_t n = ::recv(socket_.get(), scratch(), kChunk, 0);
    if (n > 0) {
      channel_.pending.append(std::string_view(scratch(), static_cast<std::size_t>(n)));
      channel_.queued += static_cast<std::uint64_t>(n);
      result_.from_socket += static_cast<std::uint64_t>(n);
    } else if (n == 0) {
      socket_eof_ = true;
    } else if (errno == EINTR) {
      continue;
    } else if (would_block(errno)) {
      break;
    } else {
      finish(os_error(errno));
      return;
    }
  }
  if (was_empty && !channel_.pending.empty()) channel_.taken_at = Clock::now();
  channel_.touch();
  channel_.owner->flush(channel_);
}

void SocketBridge::write_socket() {
  while (!down_.empty()) {
    ssize_t n = ::send(socket_.get(), down_.data(), down_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      down_.consume(static_cast<std::size_t>(n));
      result_.from_channel += static_cast<std::uint64_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && would_block(errno)) {
      return;
    } else {
      finish(n < 0 ? os_error(errno) : std::string("the socket took no data"));
      return;
    }
  }
}

void SocketBridge::pull() {
  paused_ = false;
  while (!finished_ && channel_.raw) {
    // Reading may handle new packets, whose callback then takes the whole
    // buffer itself, in order; or refuse again.
    int n = ssh_channel_read_nonblocking(channel_.raw, scratch(), kChunk, 0);
    if (paused_ || n <= 0) break;
    down_.append(std::string_view(scratch(), static_cast<std::size_t>(n)));
    if (down_.size() >= kDownHigh) {
      paused_ = true;
      break;
    }
  }
  if (!finished_) write_socket();
}

void SocketBridge::step() {
  if (finished_) return;
  if (channel_.write_error) return finish(*channel_.write_error);
  if (paused_ && down_.size() < kDownLow) pull();
  if (finished_) return;
  // libssh holds nothing more once not paused: the end follows the data.
  if ((channel_eof_ || closed_) && !paused_ && down_.empty() && !down_shut_) {
    ::shutdown(socket_.get(), SHUT_WR);
    down_shut_ = true;
  }
  if (socket_eof_ && channel_.pending.empty() && !eof_sent_ && !closed_ && channel_.raw) {
    if (ssh_channel_send_eof(channel_.raw) == SSH_ERROR) {
      return finish(channel_.owner->error_text());
    }
    eof_sent_ = true;
  }
  if (down_shut_) {
    bool up_done = socket_eof_ && channel_.pending.empty() && (eof_sent_ || closed_);
    if (up_done) return finish(std::nullopt);
    // The server closed the channel: nothing more can be sent.
    if (closed_) {
      if (channel_.pending.empty()) return finish(std::nullopt);
      return finish(std::string("the channel was closed before all data was sent"));
    }
  }
  watch();
}

void SocketBridge::watch() {
  if (finished_) return;
  std::uint32_t want = 0;
  if (!socket_eof_ && !closed_ && channel_.pending.size() < kUpHigh) want |= EPOLLIN;
  if (!down_.empty()) want |= EPOLLOUT;
  if (registered_ && want == watched_) return;
  if (want == 0 && socket_eof_) {
    // Nothing more to read and nothing to write: a hang-up would only spin.
    if (registered_) ::epoll_ctl(poll_fd_, EPOLL_CTL_DEL, socket_.get(), nullptr);
    registered_ = false;
    watched_ = 0;
    return;
  }
  epoll_event ev{};
  ev.events = want;
  ev.data.u32 = channel_.id;
  if (::epoll_ctl(poll_fd_, registered_ ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, socket_.get(), &ev) != 0) {
    return finish("the socket cannot be watched: " + os_error(errno));
  }
  registered_ = true;
  watched_ = want;
}

void SocketBridge::finish(std::optional<std::string> error) {
  if (finished_) return;
  finished_ = true;
  if (registered_) ::epoll_ctl(poll_fd_, EPOLL_CTL_DEL, socket_.get(), nullptr);
  registered_ = false;
  socket_.reset();
  down_.clear();
  result_.error = std::move(error);
  auto done = std::move(done_);
  done(std::move(result_));
}

}  // namespace orvane::ssh_wire
