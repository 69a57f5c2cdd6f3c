#include "ftp_client/ftp_connection.h"

#include <netinet/in.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "core/fs_util.h"

namespace orvane::ftp {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kLineBreak = "text holds CR, LF or NUL";
// Uploads from memory go out in pieces of this size.
constexpr std::size_t kUploadChunk = 8192;
// Downloads are read in blocks of this size: large enough that a stream to
// disk runs near the link's speed, and an in-memory file is joined once at
// the end instead of being copied while it grows.
constexpr std::size_t kDownloadBlock = 1 << 20;

Outcome<void> check_line(std::initializer_list<std::string_view> texts) {
  for (auto t : texts) {
    if (!fits_command_line(t)) return fail(std::string(kLineBreak));
  }
  return {};
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

Millis left_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
  return left.count() > 0 ? left : Millis(0);
}

// The six numbers of "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)".
Outcome<std::uint16_t> passive_port(const std::string& line) {
  int numbers[6];
  const char* p = line.data() + 3;
  const char* end = line.data() + line.size();
  while (p < end && !is_digit(*p)) ++p;
  for (int i = 0; i < 6; ++i) {
    auto [next, ec] = std::from_chars(p, end, numbers[i]);
    if (ec != std::errc() || numbers[i] < 0 || numbers[i] > 255) {
      return fail("invalid passive reply: " + line);
    }
    p = next;
    if (i < 5) {
      if (p == end || *p != ',') return fail("invalid passive reply: " + line);
      ++p;
    }
  }
  return static_cast<std::uint16_t>(numbers[4] * 256 + numbers[5]);
}

}  // namespace

bool fits_command_line(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

Outcome<std::unique_ptr<FtpConnection>> FtpConnection::open(const std::string& host,
                                                            std::uint16_t port, Millis limit) {
  auto fd = ORVANE_TRY(connect_host(host, port, limit));
  // A server that stops reading must not hold a command's send either.
  set_io_time_limit(fd.get(), limit);
  std::unique_ptr<FtpConnection> c(new FtpConnection(std::move(fd), limit));
  auto greeting = ORVANE_TRY(c->read_reply());
  if (greeting.code != 220) return fail(std::move(greeting.line));
  return c;
}

void FtpConnection::drop() {
  control_.reset();
  pending_.clear();
}

Outcome<Reply> FtpConnection::read_reply() {
  if (!control_) return fail(std::string("connection lost"));
  const auto deadline = Clock::now() + limit_;
  Reply reply;
  bool first = true;
  for (;;) {
    auto newline = pending_.find('\n');
    if (newline == std::string::npos) {
      auto ready = wait_readable(control_.get(), left_until(deadline));
      if (!ready) {
        drop();
        return fail(std::move(ready).error());
      }
      char buffer[4096];
      auto n = read_some(control_.get(), buffer, sizeof buffer);
      if (!n || *n == 0) {
        drop();
        return fail(n ? std::string("connection lost") : std::move(n).error());
      }
      pending_.append(buffer, *n);
      continue;
    }
    std::string line = pending_.substr(0, newline);
    pending_.erase(0, newline + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const bool coded = line.size() >= 3 && is_digit(line[0]) && is_digit(line[1]) &&
                       is_digit(line[2]) && (line.size() == 3 || line[3] == ' ' || line[3] == '-');
    if (first) {
      if (!coded) {
        drop();
        return fail("invalid reply: " + line);
      }
      reply.code = std::stoi(line.substr(0, 3));
      first = false;
    }
    // A reply ends with a line of its code and a space (or the code alone).
    if (coded && std::stoi(line.substr(0, 3)) == reply.code &&
        (line.size() == 3 || line[3] == ' ')) {
      reply.line = std::move(line);
      return reply;
    }
  }
}

Outcome<Reply> FtpConnection::command(std::string_view line) {
  if (!fits_command_line(line)) return fail(std::string(kLineBreak));
  if (!control_) return fail(std::string("connection lost"));
  std::string wire(line);
  wire += "\r\n";
  if (auto sent = write_all(control_.get(), wire); !sent) {
    drop();
    return fail(std::move(sent).error());
  }
  return read_reply();
}

Outcome<Reply> FtpConnection::expect(std::string_view line, std::initializer_list<int> codes) {
  auto reply = ORVANE_TRY(command(line));
  for (int code : codes) {
    if (reply.code == code) return reply;
  }
  return fail(std::move(reply.line));
}

namespace {

std::string with_argument(std::string_view verb, std::string_view argument) {
  std::string line(verb);
  line += ' ';
  line += argument;
  return line;
}

}  // namespace

Outcome<void> FtpConnection::login(std::string_view user, std::string_view password) {
  ORVANE_TRY(check_line({user, password}));
  auto reply = ORVANE_TRY(command(with_argument("USER", user)));
  if (reply.code == 331) reply = ORVANE_TRY(command(with_argument("PASS", password)));
  if (reply.code != 230) return fail(std::move(reply.line));
  ORVANE_TRY(expect("TYPE I", {200}));
  return {};
}

Outcome<void> FtpConnection::change_directory(std::string_view path) {
  ORVANE_TRY(expect(with_argument("CWD", path), {250}));
  return {};
}

Outcome<void> FtpConnection::delete_file(std::string_view path) {
  ORVANE_TRY(expect(with_argument("DELE", path), {250}));
  return {};
}

Outcome<void> FtpConnection::remove_directory(std::string_view path) {
  ORVANE_TRY(expect(with_argument("RMD", path), {250}));
  return {};
}

Outcome<void> FtpConnection::make_directory(std::string_view path) {
  ORVANE_TRY(expect(with_argument("MKD", path), {257}));
  return {};
}

Outcome<void> FtpConnection::rename(std::string_view from, std::string_view to) {
  ORVANE_TRY(check_line({from, to}));
  ORVANE_TRY(expect(with_argument("RNFR", from), {350}));
  ORVANE_TRY(expect(with_argument("RNTO", to), {250}));
  return {};
}

void FtpConnection::quit() {
  if (control_) (void)command("QUIT");
  drop();
}

// Passive: the data connection, already open. Active: the listener the
// server connects to.
struct FtpConnection::DataEnd {
  UniqueFd data;
  UniqueFd listener;
};

Outcome<FtpConnection::DataEnd> FtpConnection::prepare_data() {
  if (!control_) return fail(std::string("connection lost"));
  auto control_peer = ORVANE_TRY(peer_address(control_.get()));
  DataEnd end;
  if (mode_ == DataMode::Passive) {
    auto reply = ORVANE_TRY(expect("PASV", {227}));
    auto port = ORVANE_TRY(passive_port(reply.line));
    // The data connection goes to the control connection's peer, not to the
    // host the reply names: a server must not point our bytes elsewhere.
    end.data = ORVANE_TRY(connect_address(control_peer.with_port(port), limit_));
    return end;
  }
  auto local = ORVANE_TRY(local_address(control_.get()));
  if (local.storage.ss_family != AF_INET) {
    return fail(std::string("active mode needs an IPv4 control connection"));
  }
  local = local.with_port(0);
  end.listener = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!end.listener || ::bind(end.listener.get(), local.get(), local.length) != 0 ||
      ::listen(end.listener.get(), 4) != 0) {
    return fail(errno_text(errno));
  }
  auto bound = ORVANE_TRY(local_address(end.listener.get()));
  auto in = reinterpret_cast<const sockaddr_in*>(&bound.storage);
  const auto* ip = reinterpret_cast<const unsigned char*>(&in->sin_addr.s_addr);
  const unsigned port = ntohs(in->sin_port);
  std::string line = "PORT " + std::to_string(ip[0]) + "," + std::to_string(ip[1]) + "," +
                     std::to_string(ip[2]) + "," + std::to_string(ip[3]) + "," +
                     std::to_string(port / 256) + "," + std::to_string(port % 256);
  ORVANE_TRY(expect(line, {200}));
  return end;
}

Outcome<UniqueFd> FtpConnection::finish_data(DataEnd& end) {
  if (end.data) return std::move(end.data);
  // Without a connection or a reply the server may still connect or answer
  // late: the control connection is out of step and closes.
  auto out_of_step = [this](std::string error) -> Outcome<UniqueFd> {
    drop();
    return fail(std::move(error));
  };
  auto control_peer = peer_address(control_.get());
  if (!control_peer) return out_of_step(std::move(control_peer).error());
  const auto deadline = Clock::now() + limit_;
  for (;;) {
    // A connection already made comes first: a quick server can send a small
    // file's closing reply together with the 150, before we accept. Only a
    // reply with no connection waiting means the server gave up on it.
    const bool reply_waiting = pending_.find('\n') != std::string::npos;
    auto ready = wait_readable_either(end.listener.get(), control_.get(),
                                      reply_waiting ? Millis(0) : left_until(deadline));
    if (!ready && !reply_waiting) return out_of_step(std::move(ready).error());
    if (ready && *ready == end.listener.get()) {
      SocketAddress peer;
      peer.length = sizeof peer.storage;
      UniqueFd data(::accept4(end.listener.get(), reinterpret_cast<sockaddr*>(&peer.storage),
                              &peer.length, SOCK_CLOEXEC));
      if (!data) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return out_of_step(errno_text(errno));
      }
      // Only the server we talk to may deliver the data; anyone else is hung up on.
      if (peer.same_host(*control_peer)) return data;
      continue;
    }
    auto reply = ORVANE_TRY(read_reply());
    return fail(std::move(reply.line));
  }
}

template <typename Body>
Outcome<void> FtpConnection::transfer(std::string_view verb, std::string_view argument, Body body) {
  ORVANE_TRY(check_line({argument}));
  auto end = ORVANE_TRY(prepare_data());
  ORVANE_TRY(
      expect(argument.empty() ? std::string(verb) : with_argument(verb, argument), {125, 150}));
  auto data = ORVANE_TRY(finish_data(end));
  set_io_time_limit(data.get(), limit_);
  auto moved = body(data.get());
  if (!moved) reset_on_close(data.get());  // an abandoned transfer must not look complete
  const int closed = data.close();
  const int close_error = errno;
  if (!moved) {
    (void)read_reply();  // the transfer's own closing reply, so the next command is in step
    return moved;
  }
  if (closed != 0) {
    (void)read_reply();
    return fail(errno_text(close_error));
  }
  ORVANE_TRY(expect_final());
  return {};
}

Outcome<void> FtpConnection::expect_final() {
  auto reply = ORVANE_TRY(read_reply());
  if (reply.code != 226 && reply.code != 250) return fail(std::move(reply.line));
  return {};
}

namespace {

// Reads `fd` to its end, handing `sink` each full block and the last one.
Outcome<void> read_stream(int fd, const FtpConnection::Sink& sink) {
  auto buffer = std::make_unique_for_overwrite<char[]>(kDownloadBlock);
  std::size_t used = 0;
  for (;;) {
    auto n = ORVANE_TRY(read_some(fd, buffer.get() + used, kDownloadBlock - used));
    used += n;
    if (used > 0 && (n == 0 || used == kDownloadBlock)) {
      sink({buffer.get(), used});
      used = 0;
    }
    if (n == 0) return {};
  }
}

std::string join(std::vector<std::string>& blocks) {
  std::size_t total = 0;
  for (const auto& b : blocks) total += b.size();
  std::string out;
  out.reserve(total);
  for (auto& b : blocks) {
    out += b;
    std::string().swap(b);
  }
  return out;
}

}  // namespace

Outcome<std::string> FtpConnection::list() {
  // One buffer, appended to: a listing runs to tens of MiB.
  std::string text;
  ORVANE_TRY(transfer("LIST", "", [&](int fd) {
    return read_stream(fd, [&](std::string_view block) { text.append(block); });
  }));
  if (!is_valid_utf8(text)) return fail(std::string("listing is not valid UTF-8"));
  return text;
}

Outcome<void> FtpConnection::retrieve(std::string_view path, const Sink& sink) {
  return transfer("RETR", path, [&](int fd) { return read_stream(fd, sink); });
}

Outcome<std::string> FtpConnection::retrieve(std::string_view path) {
  std::vector<std::string> blocks;
  ORVANE_TRY(retrieve(path, [&](std::string_view block) { blocks.emplace_back(block); }));
  return join(blocks);
}

Outcome<void> FtpConnection::store(std::string_view path, const Source& source) {
  return transfer("STOR", path, [&](int fd) -> Outcome<void> {
    for (;;) {
      auto block = ORVANE_TRY(source());
      if (block.empty()) return {};
      ORVANE_TRY(write_all(fd, block));
    }
  });
}

Outcome<void> FtpConnection::store(std::string_view path, std::span<const std::uint8_t> content) {
  std::string_view rest(reinterpret_cast<const char*>(content.data()), content.size());
  return store(path, [&]() -> Outcome<std::string_view> {
    auto piece = rest.substr(0, kUploadChunk);
    rest.remove_prefix(piece.size());
    return piece;
  });
}

}  // namespace orvane::ftp
