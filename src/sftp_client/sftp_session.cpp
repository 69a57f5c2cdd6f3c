#include "sftp_client/sftp_session.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "core/app_error.h"
#include "core/error_text.h"
#include "core/fs_util.h"
#include "ssh_wire/ssh_connection.h"

namespace orvane::sftp_client {

namespace {

enum : std::uint8_t {
  FXP_INIT = 1,
  FXP_VERSION = 2,
  FXP_OPEN = 3,
  FXP_CLOSE = 4,
  FXP_READ = 5,
  FXP_WRITE = 6,
  FXP_FSTAT = 8,
  FXP_OPENDIR = 11,
  FXP_READDIR = 12,
  FXP_REMOVE = 13,
  FXP_MKDIR = 14,
  FXP_RMDIR = 15,
  FXP_REALPATH = 16,
  FXP_STAT = 17,
  FXP_RENAME = 18,
  FXP_STATUS = 101,
  FXP_HANDLE = 102,
  FXP_DATA = 103,
  FXP_NAME = 104,
  FXP_ATTRS = 105,
  FXP_EXTENDED = 200,
  FXP_EXTENDED_REPLY = 201,
};
constexpr std::uint32_t kOk = 0, kEof = 1, kFailure = 4, kBadMessage = 5, kConnectionLost = 7;
constexpr std::size_t kInFlight = 128;
// Attribute reads are tiny: many more of them fit in flight.
constexpr std::size_t kStatDepth = 512;
// READDIRs of one listing in flight: each answer carries ~100 entries, and
// after the end the server answers the extra ones with EOF.
constexpr std::size_t kReadDirDepth = 4;
// A transfer keeps at most this much data in flight: enough to keep the link
// busy, little enough that replies fit in the channel's inbox.
constexpr std::size_t kInFlightBytes = 4 << 20;
constexpr std::size_t kMaxPacket = 256 * 1024 + 1024;
// Replies kept until their turn: a server that answers out of order holds
// at most what is in flight (here with room to spare). Past it, it holds
// one reply back while it sends others without end.
constexpr std::size_t kEarlyBytes = kInFlightBytes + (1 << 20);
// What keeping a reply costs beside its body.
constexpr std::size_t kReplyCost = 64;
// Requests left unanswered: far above what the pipelining asks at once, so
// only a server that stopped answering some (or never answers CLOSE) gets there.
constexpr std::size_t kMaxUnanswered = 4096;
// A reply waited for comes within this many of the connection's time limits.
constexpr int kReplyPatience = 6;
// Queued requests go to the channel once they reach this much.
constexpr std::size_t kOutboxFlush = 256 * 1024;

void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}
void put_u64(std::string& out, std::uint64_t v) {
  put_u32(out, static_cast<std::uint32_t>(v >> 32));
  put_u32(out, static_cast<std::uint32_t>(v));
}
void put_string(std::string& out, std::string_view s) {
  put_u32(out, static_cast<std::uint32_t>(s.size()));
  out.append(s);
}

// Reads the fields of a packet; any read past the end marks it broken.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool ok() const { return ok_; }
  std::uint8_t u8() { return need(1) ? static_cast<std::uint8_t>(data_[pos_++]) : 0; }
  std::uint32_t u32() {
    if (!need(4)) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(data_[pos_++]);
    return v;
  }
  std::uint64_t u64() {
    std::uint64_t high = u32();
    return (high << 32) | u32();
  }
  std::string string() { return std::string(bytes()); }
  // A string field in place, valid while the packet is.
  std::string_view bytes() {
    std::uint32_t n = u32();
    if (!need(n)) return {};
    std::string_view s = data_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  Attributes attributes() {
    Attributes a;
    std::uint32_t flags = u32();
    if (flags & 0x1) a.size = u64();
    if (flags & 0x2) {
      a.uid = u32();
      a.gid = u32();
    }
    if (flags & 0x4) a.permissions = u32();
    if (flags & 0x8) {
      a.atime = u32();
      a.mtime = u32();
    }
    if (flags & 0x80000000u) {
      std::uint32_t count = u32();
      for (std::uint32_t i = 0; i < count && ok_; ++i) {
        string();
        string();
      }
    }
    return a;
  }

 private:
  bool need(std::size_t n) {
    if (!ok_ || data_.size() - pos_ < n) ok_ = false;
    return ok_;
  }
  std::string_view data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

Error protocol_error(std::string what) {
  return Error{kBadMessage, std::move(what)};
}

Error status_error(std::uint32_t code, std::string message) {
  if (message.empty()) {
    static const char* const kTexts[] = {
        "Success",     "End of file",   "No such file",    "Permission denied",    "Failure",
        "Bad message", "No connection", "Connection lost", "Operation unsupported"};
    message = code < 9 ? kTexts[code] : "Unknown status " + std::to_string(code);
  }
  return Error{code, std::move(message)};
}

// A request's path field. The server takes paths as C strings as well, so a
// path holding a NUL byte would name another file: it is refused here.
Expected<std::string, Error> one_path(std::string_view path) {
  if (auto ok = check_path("", path); !ok) return fail(Error{kFailure, ok.error().to_string()});
  std::string body;
  put_string(body, path);
  return body;
}

// Before the version, text in place of a packet is what a login script or
// a forced command printed ahead of the server: quoted up to the first NUL
// (where a packet's length would start), cut short and with control
// characters escaped, so the user can find what printed it.
std::string text_before_version(std::string_view received) {
  constexpr std::size_t kShown = 60;
  return "the server sent text before SFTP started: " +
         debug_quote(quote_for_error(received.substr(0, received.find('\0')), kShown));
}

}  // namespace

std::string describe(const Error& e) {
  return e.message;
}

bool Session::usable() const {
  return !ended_ && !channel_->inbox().peer_done() && channel_->connection()->alive();
}

void Session::offer_place(std::function<bool()> give) {
  if (channel_) channel_->offer_place(std::move(give));
}

Error Session::end(Error why) {
  ended_ = why;
  channel_.reset();
  buffer_ = ByteQueue();
  outbox_ = std::string();
  unanswered_ = {};
  early_ = {};
  early_bytes_ = 0;
  return why;
}

Expected<std::unique_ptr<Session>, Session::StartError> Session::start(
    ssh_wire::Connection& connection, ssh_wire::SessionHold hold) {
  auto channel = connection.open_session_channel(hold);
  if (!channel) return fail(StartError{StartError::Step::OpenChannel, channel.error().to_string()});
  if (auto sub = (*channel)->request_subsystem("sftp"); !sub) {
    return fail(StartError{StartError::Step::Subsystem, sub.error().to_string()});
  }
  auto s = std::make_unique<Session>(Private{}, std::move(*channel));
  std::string init;
  init += static_cast<char>(FXP_INIT);
  put_u32(init, 3);
  std::string packet;
  put_string(packet, init);
  if (auto w = s->channel_->write(packet); !w) {
    return fail(StartError{StartError::Step::Handshake, w.error().to_string()});
  }
  // The server's version (and limits) within the connection's limit, as
  // every wait on the peer: a server that never answers ends the start.
  s->answer_within_ = connection.timeout();
  auto version = s->read_packet();
  if (!version) return fail(StartError{StartError::Step::Handshake, version.error().message});
  s->versioned_ = true;
  if (version->type != FXP_VERSION) {
    return fail(
        StartError{StartError::Step::Handshake, "the server did not answer with its version"});
  }
  Reader r(version->body);
  std::uint32_t v = version->id;
  if (v < 3) {
    return fail(
        StartError{StartError::Step::Handshake, "unsupported SFTP version " + std::to_string(v)});
  }
  while (r.ok()) {
    std::string name = r.string();
    std::string data = r.string();
    if (r.ok()) s->extensions_[name] = data;
  }
  if (s->has_extension("limits@openssh.com")) {
    std::string body;
    put_string(body, "limits@openssh.com");
    auto reply = s->wait(s->send(FXP_EXTENDED, body));
    if (!reply) return fail(StartError{StartError::Step::Handshake, reply.error().message});
    if (reply->type == FXP_EXTENDED_REPLY) {
      Reader limits(reply->body);
      limits.u64();  // packet length
      std::uint64_t max_read = limits.u64();
      std::uint64_t max_write = limits.u64();
      if (limits.ok()) {
        if (max_read)
          s->max_read_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(max_read, 256 * 1024));
        if (max_write)
          s->max_write_ =
              static_cast<std::uint32_t>(std::min<std::uint64_t>(max_write, 256 * 1024));
      }
    }
  }
  // A request may take the server a while (a STAT on a slow mount, an
  // fsync), but never for ever.
  s->answer_within_ = connection.timeout() * kReplyPatience;
  return s;
}

std::uint32_t Session::send(std::uint8_t type, std::string_view body, std::string_view tail) {
  std::uint32_t id = next_id_++;
  if (ended_) return id;  // the wait for its reply fails with the end
  unanswered_.emplace(id, false);
  // Requests are batched: one channel write carries every request made
  // before the next wait for a reply.
  put_u32(outbox_, static_cast<std::uint32_t>(1 + 4 + body.size() + tail.size()));
  outbox_ += static_cast<char>(type);
  put_u32(outbox_, id);
  outbox_.append(body);
  outbox_.append(tail);
  if (outbox_.size() >= kOutboxFlush) flush_outbox();
  return id;
}

void Session::flush_outbox() {
  if (outbox_.empty() || ended_) return;
  // Not waited for: what is in flight is bounded by the pipelining itself,
  // and a lost connection shows in the wait for the reply.
  channel_->post_write(std::move(outbox_));
  outbox_ = std::string();
  outbox_.reserve(kOutboxFlush + 1024);
}

Expected<Session::Packet, Error> Session::next_packet(std::chrono::steady_clock::time_point by) {
  if (ended_) return fail(*ended_);
  for (;;) {
    std::size_t whole = 4;
    if (buffer_.size() >= 4) {
      Reader header(buffer_.view());
      std::uint32_t length = header.u32();
      if (length == 0 || length > kMaxPacket) {
        const bool printed = !versioned_ && buffer_.view().front() != '\0';
        return fail(end(protocol_error(printed ? text_before_version(buffer_.view())
                                               : "a malformed SFTP packet")));
      }
      whole = 4 + std::size_t{length};
      if (buffer_.size() >= whole) {
        if (length < 5) return fail(end(protocol_error("a reply without an id")));
        Packet packet;
        packet.type = header.u8();
        packet.id = header.u32();
        packet.body = buffer_.view().substr(9, length - 5);
        packet.size = whole;
        return packet;
      }
    }
    // Woken once the rest of the packet can be there, not for each SSH
    // packet that carries a part of it.
    auto m = channel_->inbox().next_data(whole - buffer_.size(), by);
    if (!m) {
      return fail(end(Error{kFailure, "the SFTP server did not answer within " +
                                          std::to_string(answer_within_.count()) + " s"}));
    }
    if (auto* d = std::get_if<ssh_wire::ChannelData>(&*m)) {
      if (!d->extended) buffer_.append(std::move(d->bytes));
      continue;
    }
    if (std::holds_alternative<ssh_wire::ChannelExitStatus>(*m)) continue;
    return fail(end(Error{kConnectionLost, "the SFTP channel was closed"}));
  }
}

Expected<Session::Reply, Error> Session::read_packet() {
  auto packet = next_packet(std::chrono::steady_clock::now() + answer_within_);
  if (!packet) return fail(std::move(packet).error());
  Reply reply{packet->type, packet->id, std::string(packet->body)};
  buffer_.consume(packet->size);
  return reply;
}

Expected<void, Error> Session::receive(
    std::uint32_t id, const std::function<void(std::uint8_t, std::string_view)>& use) {
  flush_outbox();
  if (auto it = early_.find(id); it != early_.end()) {
    Reply r = std::move(it->second);
    early_.erase(it);
    early_bytes_ -= r.body.size() + kReplyCost;
    ++answered_;
    use(r.type, r.body);
    return {};
  }
  if (unanswered_.size() > kMaxUnanswered) {
    return fail(end(protocol_error("the server left too many requests unanswered")));
  }
  // The limit bounds the whole reply, however the server trickles it.
  const auto by = std::chrono::steady_clock::now() + answer_within_;
  for (;;) {
    auto packet = next_packet(by);
    if (!packet) return fail(std::move(packet).error());
    auto asked = unanswered_.find(packet->id);
    if (asked == unanswered_.end()) {
      return fail(end(protocol_error("the server replied to a request never made")));
    }
    const bool dropped = asked->second;
    unanswered_.erase(asked);
    if (packet->id == id) {
      ++answered_;
      use(packet->type, packet->body);
      buffer_.consume(packet->size);
      return {};
    }
    if (!dropped) {
      early_bytes_ += packet->body.size() + kReplyCost;
      if (early_bytes_ > kEarlyBytes) {
        return fail(end(protocol_error("the server held back a reply and sent too many others")));
      }
      early_.emplace(packet->id, Reply{packet->type, packet->id, std::string(packet->body)});
    }
    buffer_.consume(packet->size);
  }
}

Expected<Session::Reply, Error> Session::wait(std::uint32_t id) {
  Reply reply;
  auto got = receive(id, [&](std::uint8_t type, std::string_view body) {
    reply = Reply{type, id, std::string(body)};
  });
  if (!got) return fail(std::move(got).error());
  return reply;
}

void Session::forget(std::uint32_t id) {
  if (auto it = early_.find(id); it != early_.end()) {
    early_bytes_ -= it->second.body.size() + kReplyCost;
    early_.erase(it);
  } else if (auto asked = unanswered_.find(id); asked != unanswered_.end()) {
    asked->second = true;
  }
}

Expected<void, Error> Session::expect_status(std::uint32_t id) {
  auto reply = wait(id);
  if (!reply) return fail(std::move(reply).error());
  if (reply->type != FXP_STATUS) return fail(protocol_error("an unexpected reply"));
  Reader r(reply->body);
  std::uint32_t code = r.u32();
  std::string message = r.string();
  if (!r.ok()) return fail(protocol_error("a malformed status"));
  if (code != kOk) return fail(status_error(code, std::move(message)));
  return {};
}

Expected<Session::Reply, Error> Session::expect(std::uint32_t id, std::uint8_t type) {
  auto reply = wait(id);
  if (!reply) return reply;
  if (reply->type == FXP_STATUS) {
    Reader r(reply->body);
    std::uint32_t code = r.u32();
    return fail(status_error(code, r.string()));
  }
  if (reply->type != type) return fail(protocol_error("an unexpected reply"));
  return reply;
}

Expected<Session::Handle, Error> Session::expect_handle(std::uint32_t id) {
  auto reply = expect(id, FXP_HANDLE);
  if (!reply) return fail(std::move(reply).error());
  Reader r(reply->body);
  std::string handle = r.string();
  if (!r.ok()) return fail(protocol_error("a malformed handle"));
  return handle;
}

OpenHandle::OpenHandle(OpenHandle&& other) noexcept
    : session_(std::exchange(other.session_, nullptr)), id_(std::move(other.id_)) {}

void OpenHandle::close() {
  if (Session* session = std::exchange(session_, nullptr)) session->close(id_);
}

Expected<OpenHandle, Error> Session::open(const std::string& path, std::uint32_t flags) {
  auto body = one_path(path);
  if (!body) return fail(std::move(body).error());
  put_u32(*body, flags);
  put_u32(*body, 0);  // no attributes: the server picks the permissions
  auto handle = expect_handle(send(FXP_OPEN, *body));
  if (!handle) return fail(std::move(handle).error());
  return OpenHandle(*this, std::move(*handle));
}

void Session::close(const Handle& handle) {
  std::string body;
  put_string(body, handle);
  // The answer is not waited for; it is skipped when it arrives.
  forget(send(FXP_CLOSE, body));
  flush_outbox();
}

Expected<Attributes, Error> Session::fstat(const OpenHandle& handle) {
  std::string body;
  put_string(body, handle.id());
  return expect_attributes(send(FXP_FSTAT, body));
}

Expected<Attributes, Error> Session::expect_attributes(std::uint32_t id) {
  auto reply = expect(id, FXP_ATTRS);
  if (!reply) return fail(std::move(reply).error());
  Reader r(reply->body);
  Attributes a = r.attributes();
  if (!r.ok()) return fail(protocol_error("malformed attributes"));
  return a;
}

Expected<Attributes, Error> Session::stat(const std::string& path) {
  auto body = one_path(path);
  if (!body) return fail(std::move(body).error());
  return expect_attributes(send(FXP_STAT, *body));
}

Expected<std::vector<DirEntry>, Error> Session::list_dir(const std::string& path) {
  auto listed = list_stat(path, nullptr);
  if (!listed) return fail(std::move(listed).error().error);
  std::vector<DirEntry> entries;
  entries.reserve(listed->size());
  for (auto& e : *listed) entries.push_back(std::move(e.entry));
  return entries;
}

Expected<std::vector<Session::Listed>, Session::ListError> Session::list_stat(
    const std::string& path,
    const std::function<std::optional<std::string>(const DirEntry&)>& child) {
  auto body = one_path(path);
  if (!body) return fail(ListError{true, std::move(body).error()});
  auto opened = expect_handle(send(FXP_OPENDIR, *body));
  if (!opened) return fail(ListError{true, std::move(opened).error()});
  OpenHandle dir(*this, std::move(*opened));
  std::string readdir;
  put_string(readdir, dir.id());

  struct Asked {
    bool readdir;
    std::uint32_t id;
  };
  std::deque<Asked> pending;  // waited for in the order asked
  std::vector<Listed> out;
  std::vector<std::size_t> to_stat;     // the entries of `out` that a STAT describes
  std::size_t readdirs = 0, stats = 0;  // in flight
  std::size_t next_stat = 0;            // the first of `to_stat` not yet asked
  std::size_t next_answer = 0;          // the one of `to_stat` the next STAT answer is for
  bool read_done = false;
  std::optional<Error> read_failure, stat_failure;
  // Replies still to come are dropped as they arrive; the folder's CLOSE
  // goes after them, as `dir` goes.
  auto finish = [&]() {
    for (const auto& a : pending) forget(a.id);
  };
  for (;;) {
    while (!read_done && readdirs < kReadDirDepth) {
      pending.push_back({true, send(FXP_READDIR, readdir)});
      ++readdirs;
    }
    // Refilled in batches once half are answered: many requests share a
    // channel write, and the server reads them together too.
    if (child && !stat_failure && stats <= kStatDepth / 2) {
      while (next_stat < to_stat.size() && stats < kStatDepth) {
        auto stat_body = one_path(out[to_stat[next_stat++]].path);
        if (!stat_body) {
          stat_failure = std::move(stat_body).error();
          break;
        }
        pending.push_back({false, send(FXP_STAT, *stat_body)});
        ++stats;
      }
    }
    if (read_done && (stat_failure || next_answer == to_stat.size())) break;
    Asked asked = pending.front();
    pending.pop_front();
    if (asked.readdir) {
      --readdirs;
      auto reply = wait(asked.id);
      if (!reply) {
        finish();
        return fail(ListError{!read_done, std::move(reply).error()});
      }
      if (read_done) continue;  // asked before the end was known
      Reader r(reply->body);
      if (reply->type == FXP_STATUS) {
        read_done = true;
        std::uint32_t code = r.u32();
        if (code != kEof) read_failure = status_error(code, r.string());
      } else if (reply->type != FXP_NAME) {
        read_done = true;
        read_failure = protocol_error("an unexpected reply");
      } else {
        std::uint32_t count = r.u32();
        for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
          DirEntry e;
          e.name = r.string();
          // A listing never shows the long name; at scale it is a third of the memory.
          if (child) {
            r.bytes();
          } else {
            e.long_name = r.string();
          }
          e.attributes = r.attributes();
          if (!r.ok()) break;
          std::optional<std::string> child_path = child ? child(e) : std::string();
          if (!child_path) continue;
          // READDIR describes the entry itself, as its STAT does unless it is a link.
          const Attributes& a = e.attributes;
          if (child && (!a.size || !a.permissions || !a.mtime || a.is_symlink())) {
            to_stat.push_back(out.size());
          }
          Attributes own = e.attributes;
          out.push_back({std::move(e), std::move(*child_path), std::move(own)});
        }
        if (!r.ok()) {
          read_done = true;
          read_failure = protocol_error("a malformed directory listing");
        }
      }
      if (read_failure) break;
      continue;
    }
    --stats;
    auto attrs = expect_attributes(asked.id);
    if (!attrs && ended_) {
      finish();
      return fail(ListError{!read_done, std::move(attrs).error()});
    }
    if (stat_failure) continue;  // answers after the first failure count for nothing
    // A link whose target is missing or out of reach keeps READDIR's
    // attributes, its own: one such link must not hide the whole folder.
    if (attrs) out[to_stat[next_answer]].attributes = std::move(*attrs);
    ++next_answer;
  }
  finish();
  if (read_failure) return fail(ListError{true, std::move(*read_failure)});
  if (stat_failure) return fail(ListError{false, std::move(*stat_failure)});
  return out;
}

Expected<void, Error> Session::mkdir(const std::string& path) {
  auto body = one_path(path);
  if (!body) return fail(std::move(body).error());
  put_u32(*body, 0);
  return expect_status(send(FXP_MKDIR, *body));
}

Expected<void, Error> Session::rmdir(const std::string& path) {
  auto body = one_path(path);
  if (!body) return fail(std::move(body).error());
  return expect_status(send(FXP_RMDIR, *body));
}

Expected<void, Error> Session::remove(const std::string& path) {
  auto body = one_path(path);
  if (!body) return fail(std::move(body).error());
  return expect_status(send(FXP_REMOVE, *body));
}

Expected<void, Error> Session::rename(const std::string& from, const std::string& to) {
  auto body = one_path(from);
  auto second = one_path(to);
  if (!body) return fail(std::move(body).error());
  if (!second) return fail(std::move(second).error());
  return expect_status(send(FXP_RENAME, *body, *second));
}

Expected<std::string, Error> Session::realpath(const std::string& path) {
  auto body = one_path(path);
  if (!body) return fail(std::move(body).error());
  auto reply = expect(send(FXP_REALPATH, *body), FXP_NAME);
  if (!reply) return fail(std::move(reply).error());
  Reader r(reply->body);
  std::uint32_t count = r.u32();
  std::string name = r.string();
  if (!r.ok() || count < 1) return fail(protocol_error("a malformed name"));
  return name;
}

Expected<void, Error> Session::flush(const OpenHandle& handle) {
  if (!has_extension("fsync@openssh.com")) return {};
  std::string body;
  put_string(body, "fsync@openssh.com");
  put_string(body, handle.id());
  return expect_status(send(FXP_EXTENDED, body));
}

Expected<void, Error> Session::read_all(const OpenHandle& handle, std::uint32_t chunk,
                                        const std::function<bool(std::string_view)>& sink) {
  chunk = std::min(chunk, max_read_);
  struct Pending {
    std::uint32_t id;
    std::uint64_t offset;
    std::uint32_t length;
  };
  std::deque<Pending> pending;
  std::uint64_t next_offset = 0;
  bool at_end = false;
  std::optional<Error> failure;
  auto request = [&](std::uint64_t offset, std::uint32_t length) {
    std::string body;
    put_string(body, handle.id());
    put_u64(body, offset);
    put_u32(body, length);
    return Pending{send(FXP_READ, body), offset, length};
  };
  const std::size_t depth = std::clamp<std::size_t>(kInFlightBytes / chunk, 1, kInFlight);
  while (!at_end && pending.size() < depth) {
    pending.push_back(request(next_offset, chunk));
    next_offset += chunk;
  }
  bool stopped = false;
  while (!pending.empty()) {
    Pending p = pending.front();
    pending.pop_front();
    // The data goes to the sink from where it was received, not copied out
    // first.
    auto got = receive(p.id, [&](std::uint8_t type, std::string_view body) {
      if (failure || stopped || at_end) return;  // drain what is still in flight
      Reader r(body);
      if (type == FXP_STATUS) {
        std::uint32_t code = r.u32();
        if (code == kEof) {
          at_end = true;
        } else {
          failure = status_error(code, r.string());
        }
        return;
      }
      std::string_view data = r.bytes();
      if (type != FXP_DATA || !r.ok() || data.size() > p.length) {
        failure = protocol_error("a malformed read reply");
        return;
      }
      if (!sink(data)) {
        stopped = true;
        return;
      }
      if (data.size() < p.length) {
        // A short read: ask for the rest before anything that follows it.
        pending.push_front(
            request(p.offset + data.size(), p.length - static_cast<std::uint32_t>(data.size())));
        return;
      }
      if (!at_end) {
        pending.push_back(request(next_offset, chunk));
        next_offset += chunk;
      }
    });
    if (!got) return fail(std::move(got).error());  // the channel is gone: nothing to drain
  }
  if (failure) return fail(std::move(*failure));
  return {};
}

Expected<void, Error> Session::write_all(
    const OpenHandle& handle, const std::function<Expected<std::string, Error>()>& source,
    const std::function<void(std::uint64_t)>& acknowledged) {
  struct Pending {
    std::uint32_t id;
    std::uint64_t length;
  };
  std::deque<Pending> pending;
  std::uint64_t offset = 0;
  std::uint64_t acked = 0;
  std::uint64_t in_flight = 0;
  std::optional<Error> failure;
  bool done = false;
  while (!done || !pending.empty()) {
    while (!done && !failure && pending.size() < kInFlight && in_flight < kInFlightBytes) {
      auto chunk = source();
      if (!chunk) {
        failure = std::move(chunk).error();
        break;
      }
      if (chunk->empty()) {
        done = true;
        break;
      }
      for (std::size_t at = 0; at < chunk->size(); at += max_write_) {
        std::string_view piece = std::string_view(*chunk).substr(at, max_write_);
        std::string head;
        put_string(head, handle.id());
        put_u64(head, offset);
        put_u32(head, static_cast<std::uint32_t>(piece.size()));
        pending.push_back({send(FXP_WRITE, head, piece), piece.size()});
        offset += piece.size();
        in_flight += piece.size();
      }
    }
    if (failure) done = true;
    if (pending.empty()) break;
    auto status = expect_status(pending.front().id);
    std::uint64_t length = pending.front().length;
    pending.pop_front();
    in_flight -= length;
    if (!status) {
      if (!failure) failure = std::move(status).error();
      done = true;
    } else if (!failure) {
      acked += length;
      if (acknowledged) acknowledged(acked);
    }
  }
  if (failure) return fail(std::move(*failure));
  return {};
}

}  // namespace orvane::sftp_client
