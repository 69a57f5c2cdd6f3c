// Plain TCP on this machine for the forwarding tests: an echo server that
// answers until the client's end of stream and then closes its side, a
// server that floods whoever connects, and blocking client helpers whose
// every wait is bounded, so a hang fails the test instead of stalling it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/unique_fd.h"

namespace orvane::test {

inline sockaddr_in ipv4(const char* address, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, address, &addr.sin_addr);
  return addr;
}

// A port that was free a moment ago.
inline int unused_port() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in addr = ipv4("127.0.0.1", 0);
  ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// A listener of the test's own on 127.0.0.1 (port 0 picks one). The kernel
// completes up to `backlog` connections that nobody accepts.
inline UniqueFd listen_on(int port, const char* address = "127.0.0.1", int backlog = 256) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr = ipv4(address, port);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), backlog) != 0) {
    return UniqueFd();
  }
  return fd;
}

inline int port_of(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// A connected client socket with 20 s limits on its reads and writes, or
// an empty one (errno tells why).
inline UniqueFd dial(int port, const char* address = "127.0.0.1") {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  timeval limit{20, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in addr = ipv4(address, port);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return UniqueFd();
  return fd;
}

inline bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until the peer's end of stream (or a failure or the time limit).
inline std::string read_to_end(int fd) {
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

inline std::string read_exactly(int fd, std::size_t count) {
  std::string out;
  char buf[65536];
  while (out.size() < count) {
    ssize_t n = ::recv(fd, buf, std::min(sizeof buf, count - out.size()), 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Bytes of a recognisable pattern: every offset differs from its neighbours.
inline std::string pattern(std::size_t size, unsigned seed = 1) {
  std::string out(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : out) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

// A port whose handshakes go unanswered, as a silent address's do: a
// listener whose queue (backlog 0) one unaccepted connection fills, so the
// kernel drops every later SYN.
class SilentPort {
 public:
  SilentPort() : listener_(listen_on(0, "127.0.0.1", 0)), filler_(dial(port())) {}
  int port() const { return port_of(listener_.get()); }

 private:
  UniqueFd listener_;
  UniqueFd filler_;
};

// Fills this process's descriptor table: the soft limit is lowered to just
// above the highest descriptor open now and the rest is taken, until it goes.
// Every thread of the process meets the full table, so only for a test that
// has its process to itself (ctest runs each test in its own).
class FullDescriptorTable {
 public:
  FullDescriptorTable() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    rlimit lower = saved_;
    lower.rlim_cur = static_cast<rlim_t>(highest) + 16;
    ::setrlimit(RLIMIT_NOFILE, &lower);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
  }
  ~FullDescriptorTable() {
    for (int fd : taken_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  // Frees one descriptor, for the test's own next socket.
  void give_back_one() {
    ::close(taken_.back());
    taken_.pop_back();
  }
  FullDescriptorTable(const FullDescriptorTable&) = delete;
  FullDescriptorTable& operator=(const FullDescriptorTable&) = delete;

 private:
  rlimit saved_{};
  std::vector<int> taken_;
};

// Serves each connection on its own thread until the test ends.
class LocalServer {
 public:
  enum class Mode {
    Echo,    // echoes, then closes its side after the client's end of stream
    Flood,   // sends without end until the client goes away
    Script,  // runs the test's own script on the connection
  };
  using Script = std::function<void(int fd)>;
  explicit LocalServer(Mode mode = Mode::Echo) : LocalServer(mode, nullptr) {}
  explicit LocalServer(Script script) : LocalServer(Mode::Script, std::move(script)) {}
  ~LocalServer() {
    done_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    for (auto& t : workers_) t.join();
    for (int fd : open_) ::close(fd);
  }
  int port() const { return port_; }
  int accepted() const { return accepted_; }
  // Connections whose serving has ended.
  int finished() const { return finished_; }
  // What the flood has handed to its sockets so far.
  std::uint64_t sent() const { return sent_; }

 private:
  LocalServer(Mode mode, Script script)
      : mode_(mode), script_(std::move(script)), listener_(listen_on(0)) {
    port_ = port_of(listener_.get());
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  void accept_loop() {
    while (!done_) {
      int c = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++accepted_;
      std::lock_guard lock(mutex_);
      open_.push_back(c);
      workers_.emplace_back([this, c] { serve(c); });
    }
  }
  void serve(int c) {
    std::vector<char> buf(65536);
    if (mode_ == Mode::Echo) {
      ssize_t n;
      while ((n = ::recv(c, buf.data(), buf.size(), 0)) > 0) {
        if (!send_all(c, std::string_view(buf.data(), static_cast<std::size_t>(n)))) break;
      }
      ::shutdown(c, SHUT_WR);
      while (::recv(c, buf.data(), buf.size(), 0) > 0) {
      }
    } else if (mode_ == Mode::Flood) {
      while (!done_ && send_all(c, std::string_view(buf.data(), buf.size()))) sent_ += buf.size();
    } else {
      script_(c);
    }
    ++finished_;
    // Closed only when the test ends: the descriptor stays this worker's.
  }

  Mode mode_;
  Script script_;
  UniqueFd listener_;
  int port_ = 0;
  std::atomic<bool> done_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> finished_{0};
  std::atomic<std::uint64_t> sent_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> open_;
  std::vector<std::thread> workers_;

 public:
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;
};

}  // namespace orvane::test
