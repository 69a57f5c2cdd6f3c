// A scripted FTP server in the test process: it accepts one control
// connection on 127.0.0.1 and runs the test's dialog on its own thread,
// recording every line the client sent.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/unique_fd.h"

namespace orvane::test {

// How much a connection takes in while its reader is idle. On loopback a
// client's send buffer starts at about 4 MiB, sized from the 64 KiB segments;
// a small receive buffer and small segments keep both sides to under 100 KiB,
// so a client writing to a server that stops reading is held at once.
enum class Intake { Normal, Small };

// A listening socket on `ip` with a free port; what it accepts inherits the
// intake, and the segment size is announced while connecting.
inline UniqueFd listen_on(const char* ip, int& port, Intake intake = Intake::Normal) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  if (intake == Intake::Small) {
    int buffer = 4096;
    int segment = 1024;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, ip, &a.sin_addr);
  ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd.get(), 8);
  socklen_t len = sizeof a;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// A connection from `source_ip` to 127.0.0.1:port.
inline UniqueFd connect_from(const char* source_ip, int port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in src{};
  src.sin_family = AF_INET;
  ::inet_pton(AF_INET, source_ip, &src.sin_addr);
  ::bind(fd.get(), reinterpret_cast<sockaddr*>(&src), sizeof src);
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) return UniqueFd();
  return fd;
}

inline void send_text(int fd, const std::string& text) {
  (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

// A hostile peer's pace: `piece` sent again every `every` until the client
// hangs up or `at_most` has passed.
inline void keep_sending(int fd, const std::string& piece, std::chrono::milliseconds every,
                         std::chrono::milliseconds at_most) {
  const auto end = std::chrono::steady_clock::now() + at_most;
  while (std::chrono::steady_clock::now() < end) {
    if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) return;
    if (every.count() > 0) std::this_thread::sleep_for(every);
  }
}

// Reads `chunk` bytes every `every` until the client's end of stream or
// reset, or until `at_most` has passed. A reset is noticed while bytes still
// wait unread, as a server would when its next write failed.
inline void keep_reading(int fd, std::size_t chunk, std::chrono::milliseconds every,
                         std::chrono::milliseconds at_most) {
  using namespace std::chrono_literals;
  const auto end = std::chrono::steady_clock::now() + at_most;
  auto reset = [fd] {
    int error = 0;
    socklen_t len = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
    return error != 0;
  };
  std::string buffer(chunk, '\0');
  while (std::chrono::steady_clock::now() < end) {
    if (::recv(fd, buffer.data(), chunk, 0) <= 0) return;
    for (auto waited = 0ms; waited < every; waited += 20ms) {
      if (reset()) return;
      std::this_thread::sleep_for(20ms);
    }
  }
}

class FakeFtpServer {
 public:
  class Control {
   public:
    explicit Control(FakeFtpServer& server) : server_(server) {}
    // The next line the client sent, without its CR LF; empty at its end of stream.
    std::string read_line() {
      std::string line;
      char c;
      while (::recv(server_.client_.get(), &c, 1, 0) == 1) {
        if (c == '\n') {
          if (!line.empty() && line.back() == '\r') line.pop_back();
          server_.record(line);
          return line;
        }
        line += c;
      }
      return "";
    }
    void reply(const std::string& line) { send_text(server_.client_.get(), line + "\r\n"); }
    // Reads a line and replies to it.
    void answer(const std::string& line) {
      read_line();
      reply(line);
    }
    void greet_and_log_in(const std::string& type_reply = "200 binary") {
      reply("220 fake ready");
      answer("331 password please");
      answer("230 logged in");
      answer(type_reply);
    }
    // The control connection, for `keep_sending` and the like.
    int fd() const { return server_.client_.get(); }
    // Answers PASV with a listener on 127.0.0.1; the data connection it accepts.
    UniqueFd passive(Intake intake = Intake::Normal) {
      read_line();
      int port = 0;
      UniqueFd listener = listen_on("127.0.0.1", port, intake);
      reply("227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
            std::to_string(port % 256) + ")");
      return UniqueFd(::accept(listener.get(), nullptr, nullptr));
    }
    // Closes the control connection.
    void hang_up() { server_.client_.reset(); }
    // Waits until the client closes the control connection (or `ms` pass).
    void wait_closed(int ms = 5000) {
      if (!server_.client_) return;
      pollfd p{server_.client_.get(), POLLIN, 0};
      char c;
      while (::poll(&p, 1, ms) > 0 && ::recv(server_.client_.get(), &c, 1, 0) > 0) {
      }
    }

   private:
    FakeFtpServer& server_;
  };

  // `intake` is the control connection's.
  explicit FakeFtpServer(std::function<void(Control&)> dialog, Intake intake = Intake::Normal)
      : listener_(listen_on("127.0.0.1", port_, intake)) {
    thread_ = std::thread([this, dialog = std::move(dialog)] {
      pollfd p{listener_.get(), POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return;
      client_ = UniqueFd(::accept(listener_.get(), nullptr, nullptr));
      accepted_ = true;
      Control control(*this);
      dialog(control);
    });
  }
  ~FakeFtpServer() { join(); }

  int port() const { return port_; }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  // Whether a client connected at all.
  bool accepted() {
    join();
    return accepted_;
  }
  std::vector<std::string> received() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  void record(const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  }

  int port_ = 0;
  UniqueFd listener_;
  UniqueFd client_;
  bool accepted_ = false;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::thread thread_;
};

}  // namespace orvane::test
