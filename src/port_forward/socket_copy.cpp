/*
 * Copies both ways between two sockets on the caller's thread with poll, using one buffered
 * direction per way. In each round a direction waits to read only while its buffer is empty and
 * its source is open, and waits to write only while data is pending. An end of stream reaches the
 * peer as a shutdown of its writing half.
 */
#include "port_forward/socket_copy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <vector>

#include "core/app_error.h"

namespace orvane::port_forwarding {

namespace {

// 256u << 10 is 262144 bytes, which is 256 KiB per direction.
constexpr std::size_t kBuffer = 256u << 10;

// One direction: what was read from `from` and not yet written to `to`.
struct Direction {
  int from;
  int to;
  std::vector<char> buffer = std::vector<char>(kBuffer);
  // [start, end) is the unsent part; a read happens only when it is empty, so each read refills
  // the buffer from offset 0.
  std::size_t start = 0, end = 0;
  bool eof = false;
  bool done = false;
  std::uint64_t moved = 0;

  bool empty() const { return start == end; }

  // False with `error` set on a failure.
  bool read(std::optional<std::string>& error) {
    ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
    if (n > 0) {
      start = 0;
      end = static_cast<std::size_t>(n);
    } else if (n == 0) {
      eof = true;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      error = IoError::from_errno(errno).display();
      return false;
    }
    return true;
  }

  bool write(std::optional<std::string>& error) {
    while (!empty()) {
      // MSG_NOSIGNAL makes a closed peer an EPIPE error here instead of a SIGPIPE signal.
      ssize_t n = ::send(to, buffer.data() + start, end - start, MSG_NOSIGNAL);
      if (n > 0) {
        start += static_cast<std::size_t>(n);
        moved += static_cast<std::uint64_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return true;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        error = n < 0 ? IoError::from_errno(errno).display() : "write zero";
        return false;
      }
    }
    return true;
  }

  // The end of stream passes on once everything before it has.
  void finish_if_ended() {
    if (eof && empty() && !done) {
      ::shutdown(to, SHUT_WR);
      done = true;
    }
  }
};

}  // namespace

CopyResult copy_both_ways(int a, int b) {
  for (int fd : {a, b}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // dirs[0] copies a to b and dirs[1] copies b to a; direction i reads through fds[i] and writes
  // through fds[1 - i].
  Direction dirs[2] = {{a, b}, {b, a}};
  CopyResult result;
  while (!(dirs[0].done && dirs[1].done)) {
    // A socket nobody waits on is left out, so its hang-up cannot spin the loop.
    pollfd fds[2] = {{a, 0, 0}, {b, 0, 0}};
    for (int i = 0; i < 2; ++i) {
      Direction& d = dirs[i];
      if (d.done) continue;
      if (!d.empty()) {
        fds[1 - i].events |= POLLOUT;
      } else if (!d.eof) {
        fds[i].events |= POLLIN;
      }
    }
    for (auto& p : fds) {
      if (p.events == 0) p.fd = -1;
    }
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      result.error = IoError::from_errno(errno).display();
      break;
    }
    bool ok = true;
    for (int i = 0; i < 2 && ok; ++i) {
      Direction& d = dirs[i];
      if (d.done) continue;
      // Any returned event, a hang-up or error included, leads to a recv, which turns it into an
      // end of stream or an error.
      if (d.empty() && !d.eof && fds[i].revents) ok = d.read(result.error);
      if (ok && !d.empty()) ok = d.write(result.error);
      // Ends a direction in the same round in which its source closed with nothing left to send.
      d.finish_if_ended();
    }
    if (!ok) break;
  }
  result.a_to_b = dirs[0].moved;
  result.b_to_a = dirs[1].moved;
  return result;
}

}  // namespace orvane::port_forwarding
