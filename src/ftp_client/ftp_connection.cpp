#include "ftp_client/ftp_connection.h"

#include <netinet/in.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "core/fs_util.h"
#include "core/log.h"

namespace orvane::ftp_client {

namespace {

constexpr console::Tag kTag{"FTP", console::Stream::Err};
constexpr std::string_view kLineBreak = "text holds CR, LF or NUL";
// Uploads from memory go out in pieces of this size.
constexpr std::size_t kUploadChunk = 8192;
// Downloads are read in blocks of this size: large enough that a stream to
// disk runs near the link's speed, and an in-memory file is joined once at
// the end instead of being copied while it grows.
constexpr std::size_t kDownloadBlock = 1 << 20;

Result<void> check_line(std::initializer_list<std::string_view> texts) {
  for (auto t : texts) {
    if (!fits_command_line(t)) return fail(AppError::text(std::string(kLineBreak)));
  }
  return {};
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// How long a disconnect waits for the server's answer to QUIT.
constexpr Millis kQuitWait{1000};

// A data connection's bound: each period of the time limit must move
// kMinProgress bytes, else the next wait fails; a disconnect ends it too.
class DataProgress {
 public:
  DataProgress(Millis limit, const Canceller& cancel)
      : limit_(limit), cancel_(cancel), window_end_(Clock::now() + limit) {}
  Until until() const { return {window_end_, &cancel_}; }
  void moved(std::size_t bytes) {
    moved_ += bytes;
    if (moved_ >= kMinProgress) {
      moved_ = 0;
      window_end_ = Clock::now() + limit_;
    }
  }

 private:
  Millis limit_;
  const Canceller& cancel_;
  Clock::time_point window_end_;
  std::size_t moved_ = 0;
};

// The six numbers of "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)".
Result<std::uint16_t> passive_port(const std::string& line) {
  int numbers[6];
  const char* p = line.data() + 3;
  const char* end = line.data() + line.size();
  while (p < end && !is_digit(*p)) ++p;
  for (int i = 0; i < 6; ++i) {
    auto [next, ec] = std::from_chars(p, end, numbers[i]);
    if (ec != std::errc() || numbers[i] < 0 || numbers[i] > 255) {
      return fail(AppError::text("invalid passive reply: " + line));
    }
    p = next;
    if (i < 5) {
      if (p == end || *p != ',') return fail(AppError::text("invalid passive reply: " + line));
      ++p;
    }
  }
  return static_cast<std::uint16_t>(numbers[4] * 256 + numbers[5]);
}

}  // namespace

bool fits_command_line(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

Result<std::unique_ptr<FtpConnection>> FtpConnection::open(const std::string& host,
                                                           std::uint16_t port, Millis limit,
                                                           Clock::time_point deadline) {
  auto fd = ORVANE_TRY(connect_host(host, port, Until{deadline}));
  std::unique_ptr<FtpConnection> c(new FtpConnection(std::move(fd), limit));
  // Without its canceller a disconnect could not end a busy session.
  if (c->cancel_.fd() < 0) return fail(AppError::text(errno_text(errno)));
  auto greeting = ORVANE_TRY(c->read_reply(c->until(deadline)));
  if (greeting.code != 220) return fail(AppError::text(std::move(greeting.line)));
  return c;
}

void FtpConnection::drop() {
  control_.reset();
  pending_.clear();
}

// One deadline for the whole reply, however it trickles in, and caps on its
// lines and its length so an endless reply cannot grow the memory.
Result<Reply> FtpConnection::read_reply(Until until) {
  if (!control_) return fail(AppError::text("connection lost"));
  auto out_of_step = [this](AppError error) -> Result<Reply> {
    drop();
    return fail(std::move(error));
  };
  Reply reply;
  bool first = true;
  std::size_t taken = 0;
  for (;;) {
    auto newline = pending_.find('\n');
    if (newline == std::string::npos) {
      if (pending_.size() > kMaxReplyLine)
        return out_of_step(AppError::text("reply line too long"));
      char buffer[4096];
      auto n = read_some(control_.get(), buffer, sizeof buffer, until);
      if (!n) return out_of_step(std::move(n).error());
      if (*n == 0) return out_of_step(AppError::text("connection lost"));
      pending_.append(buffer, *n);
      continue;
    }
    if (newline > kMaxReplyLine) return out_of_step(AppError::text("reply line too long"));
    taken += newline + 1;
    if (taken > kMaxReply) return out_of_step(AppError::text("reply too long"));
    std::string line = pending_.substr(0, newline);
    pending_.erase(0, newline + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const bool coded = line.size() >= 3 && is_digit(line[0]) && is_digit(line[1]) &&
                       is_digit(line[2]) && (line.size() == 3 || line[3] == ' ' || line[3] == '-');
    if (first) {
      if (!coded) return out_of_step(AppError::text("invalid reply: " + line));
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

Result<Reply> FtpConnection::command(std::string_view line, Until until) {
  if (!fits_command_line(line)) return fail(AppError::text(std::string(kLineBreak)));
  if (cancel_.cancelled()) return fail(AppError::text(std::string(kDisconnected)));
  if (!control_) return fail(AppError::text("connection lost"));
  std::string wire(line);
  wire += "\r\n";
  if (auto sent = write_all(control_.get(), wire, until); !sent) {
    drop();
    return fail(std::move(sent).error());
  }
  return read_reply(until);
}

Result<Reply> FtpConnection::expect(std::string_view line, std::initializer_list<int> codes,
                                    Until until) {
  auto reply = ORVANE_TRY(command(line, until));
  for (int code : codes) {
    if (reply.code == code) return reply;
  }
  return fail(AppError::text(std::move(reply.line)));
}

namespace {

std::string with_argument(std::string_view verb, std::string_view argument) {
  std::string line(verb);
  line += ' ';
  line += argument;
  return line;
}

}  // namespace

Result<void> FtpConnection::login(std::string_view user, std::string_view password,
                                  Clock::time_point deadline) {
  ORVANE_TRY(check_line({user, password}));
  const auto bound = until(deadline);
  auto reply = ORVANE_TRY(command(with_argument("USER", user), bound));
  if (reply.code == 331) reply = ORVANE_TRY(command(with_argument("PASS", password), bound));
  if (reply.code != 230) return fail(AppError::text(std::move(reply.line)));
  auto type = ORVANE_TRY(command("TYPE I", bound));
  if (type.code != 200) {
    console::line(kTag, console::Symbol::Warning,
                  "TYPE I refused: " + type.line + "; files move in the server's default type");
  }
  return {};
}

Result<void> FtpConnection::change_directory(std::string_view path) {
  ORVANE_TRY(expect(with_argument("CWD", path), {250}, call_until()));
  return {};
}

Result<void> FtpConnection::delete_file(std::string_view path) {
  ORVANE_TRY(expect(with_argument("DELE", path), {250}, call_until()));
  return {};
}

Result<void> FtpConnection::remove_directory(std::string_view path) {
  ORVANE_TRY(expect(with_argument("RMD", path), {250}, call_until()));
  return {};
}

Result<void> FtpConnection::make_directory(std::string_view path) {
  ORVANE_TRY(expect(with_argument("MKD", path), {257}, call_until()));
  return {};
}

Result<void> FtpConnection::rename(std::string_view from, std::string_view to) {
  ORVANE_TRY(check_line({from, to}));
  const auto bound = call_until();
  ORVANE_TRY(expect(with_argument("RNFR", from), {350}, bound));
  ORVANE_TRY(expect(with_argument("RNTO", to), {250}, bound));
  return {};
}

void FtpConnection::quit() {
  if (control_) (void)command("QUIT", until(Clock::now() + std::min(limit_, kQuitWait)));
  drop();
  cancel_.cancel();
}

// Passive: the data connection, already open. Active: the listener the
// server connects to.
struct FtpConnection::DataEnd {
  UniqueFd data;
  UniqueFd listener;
};

Result<FtpConnection::DataEnd> FtpConnection::prepare_data(Until until) {
  if (cancel_.cancelled()) return fail(AppError::text(std::string(kDisconnected)));
  if (!control_) return fail(AppError::text("connection lost"));
  auto control_peer = ORVANE_TRY(peer_address(control_.get()));
  DataEnd end;
  if (mode_ == DataMode::Passive) {
    auto reply = ORVANE_TRY(expect("PASV", {227}, until));
    auto port = ORVANE_TRY(passive_port(reply.line));
    // The data connection goes to the control connection's peer, not to the
    // host the reply names: a server must not point our bytes elsewhere.
    end.data = ORVANE_TRY(connect_address(control_peer.with_port(port), until));
    return end;
  }
  auto local = ORVANE_TRY(local_address(control_.get()));
  if (local.storage.ss_family != AF_INET) {
    return fail(AppError::text("active mode needs an IPv4 control connection"));
  }
  local = local.with_port(0);
  end.listener = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!end.listener || ::bind(end.listener.get(), local.get(), local.length) != 0 ||
      ::listen(end.listener.get(), 4) != 0) {
    return fail(AppError::text(errno_text(errno)));
  }
  auto bound = ORVANE_TRY(local_address(end.listener.get()));
  auto in = reinterpret_cast<const sockaddr_in*>(&bound.storage);
  const auto* ip = reinterpret_cast<const unsigned char*>(&in->sin_addr.s_addr);
  const unsigned port = ntohs(in->sin_port);
  std::string line = "PORT " + std::to_string(ip[0]) + "," + std::to_string(ip[1]) + "," +
                     std::to_string(ip[2]) + "," + std::to_string(ip[3]) + "," +
                     std::to_string(port / 256) + "," + std::to_string(port % 256);
  ORVANE_TRY(expect(line, {200}, until));
  return end;
}

Result<UniqueFd> FtpConnection::finish_data(DataEnd& end, Until until) {
  if (end.data) return std::move(end.data);
  // Without a connection or a reply the server may still connect or answer
  // late: the control connection is out of step and closes.
  auto out_of_step = [this](AppError error) -> Result<UniqueFd> {
    drop();
    return fail(std::move(error));
  };
  auto control_peer = peer_address(control_.get());
  if (!control_peer) return out_of_step(std::move(control_peer).error());
  for (;;) {
    // A connection already made comes first: a quick server can send a small
    // file's closing reply together with the 150, before we accept. Only a
    // reply with no connection waiting means the server gave up on it.
    bool connection_waiting = false;
    if (pending_.find('\n') != std::string::npos) {
      if (Clock::now() >= until.deadline)
        return out_of_step(AppError::text(std::string(kTimedOut)));
      connection_waiting = readable_now(end.listener.get());
    } else {
      auto ready = wait_readable_either(end.listener.get(), control_.get(), until);
      if (!ready) return out_of_step(std::move(ready).error());
      connection_waiting = *ready == end.listener.get();
    }
    if (connection_waiting) {
      SocketAddress peer;
      peer.length = sizeof peer.storage;
      UniqueFd data(::accept4(end.listener.get(), reinterpret_cast<sockaddr*>(&peer.storage),
                              &peer.length, SOCK_CLOEXEC));
      if (!data) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return out_of_step(AppError::text(errno_text(errno)));
      }
      // Only the server we talk to may deliver the data; anyone else is hung up
      // on.
      if (peer.same_host(*control_peer)) return data;
      continue;
    }
    auto reply = ORVANE_TRY(read_reply(until));
    return fail(AppError::text(std::move(reply.line)));
  }
}

template <typename Body>
Result<void> FtpConnection::transfer(std::string_view verb, std::string_view argument, Body body) {
  ORVANE_TRY(check_line({argument}));
  // Setting up the data connection is one command's work; the data itself
  // is bounded by its progress, and the closing reply by the limit again.
  const auto setup = call_until();
  auto end = ORVANE_TRY(prepare_data(setup));
  ORVANE_TRY(expect(argument.empty() ? std::string(verb) : with_argument(verb, argument),
                    {125, 150}, setup));
  auto data = ORVANE_TRY(finish_data(end, setup));
  DataProgress progress(limit_, cancel_);
  auto moved = body(data.get(), progress);
  if (!moved) reset_on_close(data.get());  // an abandoned transfer must not look complete
  const int closed = data.close();
  const int close_error = errno;
  if (!moved) {
    settle_abandoned();
    return moved;
  }
  if (closed != 0) {
    settle_abandoned();
    return fail(AppError::text(errno_text(close_error)));
  }
  ORVANE_TRY(expect_final());
  return {};
}

void FtpConnection::settle_abandoned() {
  // A reply that does not come in time leaves the connection out of step,
  // and read_reply closes it.
  (void)read_reply(until(Clock::now() + std::min(limit_ / 4, kAbandonedReplyWait)));
}

Result<void> FtpConnection::expect_final() {
  auto reply = ORVANE_TRY(read_reply(call_until()));
  if (reply.code != 226 && reply.code != 250) return fail(AppError::text(std::move(reply.line)));
  return {};
}

namespace {

// Reads `fd` to its end, handing `sink` each full block and the last one.
Result<void> read_stream(int fd, DataProgress& progress, const FtpConnection::Sink& sink) {
  auto buffer = std::make_unique_for_overwrite<char[]>(kDownloadBlock);
  std::size_t used = 0;
  for (;;) {
    auto n =
        ORVANE_TRY(read_some(fd, buffer.get() + used, kDownloadBlock - used, progress.until()));
    progress.moved(n);
    used += n;
    if (used > 0 && (n == 0 || used == kDownloadBlock)) {
      ORVANE_TRY(sink({buffer.get(), used}));
      used = 0;
    }
    if (n == 0) return {};
  }
}

std::string mib(std::size_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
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

Result<std::string> FtpConnection::list() {
  // One buffer, appended to: a listing runs to tens of MiB.
  std::string text;
  ORVANE_TRY(transfer("LIST", "", [&](int fd, DataProgress& progress) {
    return read_stream(fd, progress, [&](std::string_view block) -> Result<void> {
      if (block.size() > kMaxListing - text.size()) {
        return fail(AppError::text("listing too large (more than " + mib(kMaxListing) + ")"));
      }
      text.append(block);
      return {};
    });
  }));
  if (!is_valid_utf8(text)) return fail(AppError::text("listing is not valid UTF-8"));
  return text;
}

Result<void> FtpConnection::retrieve(std::string_view path, const Sink& sink) {
  return transfer("RETR", path,
                  [&](int fd, DataProgress& progress) { return read_stream(fd, progress, sink); });
}

Result<std::string> FtpConnection::retrieve(std::string_view path) {
  std::vector<std::string> blocks;
  std::size_t held = 0;
  ORVANE_TRY(retrieve(path, [&](std::string_view block) -> Result<void> {
    held += block.size();
    if (held > kMaxDownloadInMemory) {
      return fail(AppError::text("file too large to download into memory (more than " +
                                 mib(kMaxDownloadInMemory) + ")"));
    }
    blocks.emplace_back(block);
    return {};
  }));
  return join(blocks);
}

Result<void> FtpConnection::store(std::string_view path, const Source& source) {
  return transfer("STOR", path, [&](int fd, DataProgress& progress) -> Result<void> {
    for (;;) {
      auto block = ORVANE_TRY(source());
      if (block.empty()) return {};
      while (!block.empty()) {
        auto n = ORVANE_TRY(write_some(fd, block, progress.until()));
        progress.moved(n);
        block.remove_prefix(n);
      }
    }
  });
}

Result<void> FtpConnection::store(std::string_view path, std::span<const std::uint8_t> content) {
  std::string_view rest(reinterpret_cast<const char*>(content.data()), content.size());
  return store(path, [&]() -> Result<std::string_view> {
    auto piece = rest.substr(0, kUploadChunk);
    rest.remove_prefix(piece.size());
    return piece;
  });
}

}  // namespace orvane::ftp_client
