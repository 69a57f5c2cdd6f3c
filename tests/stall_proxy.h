// A TCP proxy on 127.0.0.1 in front of a server that can stop forwarding in
// both directions while keeping its sockets open: the network of a peer
// that hangs. It can stall by itself right after the SSH key exchange
// (each direction after its own NEWKEYS message), or when told to.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::test {

class StallProxy {
 public:
  enum class Mode { Forward, StallAfterKeyExchange };

  explicit StallProxy(int target_port, Mode mode = Mode::Forward)
      : target_port_(target_port), mode_(mode) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopback(0);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~StallProxy() {
    done_ = true;
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (auto& t : pipes_) t.join();
    ::close(listener_);
  }

  int port() const { return port_; }
  // Nothing more passes in either direction; the sockets stay open.
  void stall() { stalled_ = true; }

 private:
  static sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
  }

  void accept_loop() {
    while (!done_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr = loopback(target_port_);
      if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(client);
        ::close(server);
        continue;
      }
      std::lock_guard lock(mutex_);
      pipes_.emplace_back([this, client, server] { pump(client, server); });
    }
  }

  // Finds the end of the unencrypted NEWKEYS packet in one direction's bytes.
  struct KexWatch {
    std::string seen;
    bool banner_done = false;
    std::size_t offset = 0;
    bool newkeys = false;

    // How many of `n` new bytes pass before the direction stalls (n if it does not).
    std::size_t feed(const char* data, std::size_t n) {
      std::size_t start = seen.size();
      seen.append(data, n);
      if (!banner_done) {
        auto eol = seen.find('\n');
        if (eol == std::string::npos) return n;
        banner_done = true;
        offset = eol + 1;
      }
      while (seen.size() >= offset + 6) {
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
          length = (length << 8) | static_cast<unsigned char>(seen[offset + i]);
        std::size_t end = offset + 4 + length;
        if (static_cast<unsigned char>(seen[offset + 5]) == 21) {
          newkeys = true;
          return end - start;
        }
        if (seen.size() < end) break;
        offset = end;
      }
      return n;
    }
  };

  void pump(int client, int server) {
    KexWatch watch[2];
    bool closed[2] = {false, false};
    const int from[2] = {client, server}, to[2] = {server, client};
    char buf[16384];
    while (!done_ && !closed[0] && !closed[1]) {
      pollfd p[2];
      for (int d = 0; d < 2; ++d) {
        bool halted = stalled_ || watch[d].newkeys;
        p[d] = {from[d], static_cast<short>(halted ? 0 : POLLIN), 0};
      }
      if (::poll(p, 2, 50) <= 0) continue;
      for (int d = 0; d < 2; ++d) {
        if (!(p[d].revents & (POLLIN | POLLHUP)) || stalled_ || watch[d].newkeys) continue;
        ssize_t n = ::read(from[d], buf, sizeof buf);
        if (n <= 0) {
          closed[d] = true;
          continue;
        }
        std::size_t pass = static_cast<std::size_t>(n);
        if (mode_ == Mode::StallAfterKeyExchange) pass = watch[d].feed(buf, pass);
        for (std::size_t off = 0; off < pass;) {
          ssize_t w = ::write(to[d], buf + off, pass - off);
          if (w <= 0) break;
          off += static_cast<std::size_t>(w);
        }
      }
    }
    // A stalled peer never hangs up: the sockets stay open until the proxy goes.
    while (!done_ && (stalled_ || watch[0].newkeys || watch[1].newkeys)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(client);
    ::close(server);
  }

  int target_port_;
  Mode mode_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> done_{false};
  std::atomic<bool> stalled_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> pipes_;
};

}  // namespace orvane::test
