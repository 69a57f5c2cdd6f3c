// One SSH connection and the thread that owns it. libssh must not be used
// from two threads on one session, yet one connection carries a terminal,
// SFTP, remote commands and forwarded TCP at once; so a single I/O thread
// makes every libssh call for the connection and other threads reach it
// through a request queue, waiting on futures. Incoming channel data goes
// to each channel's inbox, where its consumer takes it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/app_error.h"
#include "core/unique_fd.h"
#include "ssh_wire/channel_inbox.h"
#include "ssh_wire/session_slots.h"

// libssh's handles, opaque here: only this module's sources include libssh.
struct ssh_session_struct;
struct ssh_channel_struct;
struct ssh_key_struct;
struct ssh_callbacks_struct;

namespace orvane::ssh_wire {

using RawChannel = ::ssh_channel_struct*;

class Connection;

// How a channel's copy to and from a local socket ended.
struct BridgeResult {
  std::uint64_t from_socket = 0;   // bytes read from the socket and sent on the channel
  std::uint64_t from_channel = 0;  // bytes received on the channel and written to the socket
  std::optional<std::string> error;
};

// One channel of a connection. Any thread may use it; the work happens on
// the connection's I/O thread. The channel is closed when the last holder
// lets go of it.
class Channel {
 public:
  ~Channel();
  std::uint32_t id() const { return id_; }
  ChannelInbox& inbox() { return *inbox_; }

  // Returns once the connection has taken all the bytes (the remote window
  // may hold them back for a while); fails when the connection is gone.
  Result<void> write(std::string bytes);
  // Queues the bytes and returns at once; for callers that bound what they
  // have in flight themselves (a lost connection shows as the channel's end).
  void post_write(std::string bytes);
  Result<void> request_pty(const std::string& term, std::uint32_t cols, std::uint32_t rows);
  Result<void> request_shell();
  // `by`, when given, ends the wait for the server's answer sooner than the
  // connection's own limit.
  Result<void> request_exec(const std::string& command,
                            std::optional<std::chrono::steady_clock::time_point> by = {});
  Result<void> request_subsystem(const std::string& name);
  Result<void> window_change(std::uint32_t cols, std::uint32_t rows);
  Result<void> send_eof();
  // For a kept session: `give` closes it when its owner holds it idle, and
  // answers whether it did; an opening that finds every place taken, none
  // of them by a channel that gives its place back on its own, asks it for
  // the place. Called with no lock of the connection held, on the opener's
  // thread; it must not hold its owner (or the connection) alive.
  void offer_place(std::function<bool()> give);
  const std::shared_ptr<Connection>& connection() const { return connection_; }

 private:
  friend class Connection;
  // Runs one libssh call on the channel, on the I/O thread, after the
  // channel's earlier requests. A call that waits for the server's reply
  // answers SSH_AGAIN until it has it and is repeated on later turns of the
  // I/O loop; `once` for calls that ask for no reply.
  Result<void> request(std::function<int(RawChannel)> op, bool once = false,
                       std::optional<std::chrono::steady_clock::time_point> by = {});
  // `op` as a request the server answers by starting a process (an exec, a
  // shell, a subsystem), whose end it reports.
  std::function<int(RawChannel)> starting(std::function<int(RawChannel)> op);
  struct Private {};  // only a connection makes channels

 public:
  Channel(Private, std::shared_ptr<Connection> connection, std::uint32_t id,
          std::shared_ptr<ChannelInbox> inbox, std::shared_ptr<SessionSlot> slot)
      : connection_(std::move(connection)),
        id_(id),
        inbox_(std::move(inbox)),
        slot_(std::move(slot)) {}

 private:
  std::shared_ptr<Connection> connection_;
  std::uint32_t id_;
  std::shared_ptr<ChannelInbox> inbox_;
  std::shared_ptr<SessionSlot> slot_;  // a session channel's place
};

struct ConnectOptions {
  std::string host;
  std::uint16_t port = 22;
  std::string user;
  // Host keys: trusted when found in either file; a new host is recorded in
  // `app_known_hosts`, a changed key is refused.
  std::filesystem::path app_known_hosts;
  std::optional<std::filesystem::path> user_known_hosts;
  // A connection idle this long is dropped.
  std::chrono::seconds inactivity_timeout{86400};
  // The limit of each wait on the peer: login, a channel's opening, a
  // request's reply, a write the connection takes nothing of.
  std::chrono::seconds timeout{10};
  // A connection that has received nothing for `keepalive_interval` asks the
  // peer for an answer; one that stays silent for `keepalive_timeout` is dead.
  std::chrono::seconds keepalive_interval{15};
  std::chrono::seconds keepalive_timeout{45};
  // The most session channels (shells, commands, subsystems) open at once,
  // OpenSSH's default MaxSessions; fewer once the server refuses one.
  // Forwarded TCP channels do not count.
  unsigned max_sessions = 10;
};

struct SessionDeleter {
  void operator()(::ssh_session_struct* s) const;
};
struct KeyDeleter {
  void operator()(::ssh_key_struct* k) const;
};
using UniqueKey = std::unique_ptr<::ssh_key_struct, KeyDeleter>;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // TCP connection, version exchange, key exchange and the host-key check.
  // The error is the client's own text.
  static Result<std::shared_ptr<Connection>> open(const ConnectOptions& options);
  ~Connection();

  // Authentication, before `start`. The error is the client's text, or a
  // refusal's own description.
  Result<void> authenticate_password(const std::string& password);
  Result<void> authenticate_key(const UniqueKey& key);

  // Hands the connection to its I/O thread; from here on use it through channels.
  void start();

  // The server's limit of session channels is learned from its refusal:
  // refused while this connection holds N of them, it allows N. The refusal
  // is a hint: a while after it, or once a place of ours came back, an
  // opening past the limit asks the server once more, and a grant raises
  // the limit. A place comes back once the server has let the session go.
  // Past the limit an opening waits for a place that a passing channel of
  // ours gives back, and takes it; with every place kept, a passing opening
  // asks the kept sessions that offer theirs (`Channel::offer_place`), and
  // with none given it fails at once with `kNoMoreSessions`. The
  // connection's end, or `by` when given, ends the wait; `by` also ends the
  // wait for the server's confirmation sooner than the connection's own
  // limit.
  Result<std::shared_ptr<Channel>> open_session_channel(
      SessionHold hold = SessionHold::Passing,
      std::optional<std::chrono::steady_clock::time_point> by = {});
  Result<std::shared_ptr<Channel>> open_direct_tcpip(const std::string& host, std::uint16_t port,
                                                     const std::string& origin_host,
                                                     std::uint16_t origin_port);
  // Opens a direct TCP/IP channel and bridges a connected local socket to
  // it, with no thread waiting on either: the I/O thread copies between them
  // both ways without waiting on either side (an end of stream on one
  // becomes an end of stream on the other) and closes the channel and the
  // socket at the end. `opened` runs once the server answered, with the
  // failure if the channel did not open; then `done` once both
  // directions have ended, or at the first failure. Both run on the I/O
  // thread and must not wait, nor hold the connection: its last holder must
  // be a thread that can join the I/O thread. `opened` runs on the caller's
  // thread when the connection has already ended.
  using ForwardOpened = std::function<void(const std::optional<AppError>& error)>;
  using ForwardDone = std::function<void(BridgeResult)>;
  void forward_socket(std::string host, std::uint16_t port, std::string origin_host,
                      std::uint16_t origin_port, UniqueFd socket, ForwardOpened opened,
                      ForwardDone done);
  // Sends the disconnect message and ends the connection: everything that
  // waits on it fails at once.
  void disconnect();
  bool alive() const { return alive_; }
  // The limit of each wait on the peer; fixed once the connection has started.
  std::chrono::seconds timeout() const { return timeout_; }

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  struct ChannelState;  // per channel, I/O thread only

 private:
  friend class Channel;
  friend class SocketBridge;
  struct Private {};  // only `open` makes connections

 public:
  explicit Connection(Private);

 private:
  template <typename T>
  using Promise = std::shared_ptr<std::promise<Result<T>>>;
  // Hands `start` a promise on the I/O thread and waits, within a limit, for
  // whatever it (or a later loop turn) sets.
  template <typename T>
  Result<T> submit(std::function<void(Promise<T>)> start);
  // Runs `work` on the I/O thread and waits for its result.
  template <typename T>
  Result<T> call(std::function<Result<T>()> work);
  // `slot`, when given, hears of the server's answer and goes to the
  // opened channel.
  Result<std::shared_ptr<Channel>> open_channel(
      std::function<int(RawChannel)> open,
      std::optional<std::chrono::steady_clock::time_point> by = {},
      std::shared_ptr<SessionSlot> slot = nullptr);
  // False when the connection has ended and nothing will run `work`.
  bool post(std::function<void()> work);
  void run();
  void wake();
  void drain_requests();
  // Hands the bridged sockets that are ready to their channels.
  void service_bridges();
  void flush(ChannelState& state);
  // Takes what libssh holds of a channel whose data was refused.
  void resume(std::uint32_t id);
  // Drives the channel openings and requests that wait for the server, and
  // fails those past their deadline.
  void drive_pending();
  void drive_requests(ChannelState& state);
  // Keeps track of what the peer sends; false once it is dead.
  bool keep_alive(std::chrono::steady_clock::time_point now);
  void end_all(const std::string& why);
  void shut_down(const std::string& why);
  std::string end_reason();
  ChannelState* find(std::uint32_t id);
  // A channel the I/O thread opened, until the caller's thread makes its
  // handle: the I/O thread makes none, so it never holds the connection.
  // One whose caller gave up waiting is closed.
  class Opened {
   public:
    Opened(Connection* owner, std::uint32_t id, std::shared_ptr<ChannelInbox> inbox,
           std::shared_ptr<SessionSlot> slot)
        : owner_(owner), id_(id), inbox_(std::move(inbox)), slot_(std::move(slot)) {}
    Opened(Opened&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          id_(other.id_),
          inbox_(std::move(other.inbox_)),
          slot_(std::move(other.slot_)) {}
    Opened& operator=(Opened&&) = delete;
    ~Opened();
    std::shared_ptr<Channel> take(std::shared_ptr<Connection> connection);

   private:
    Connection* owner_;  // null once taken
    std::uint32_t id_;
    std::shared_ptr<ChannelInbox> inbox_;
    std::shared_ptr<SessionSlot> slot_;
  };
  // The channel's state and callbacks, without a `Channel` handle.
  ChannelState& add_state(RawChannel raw);
  // `slot`, a session channel's place, comes back once the server has let
  // the session go.
  void close_channel(std::uint32_t id, std::shared_ptr<SessionSlot> slot = nullptr);
  // Sends a global request with a reply wanted when places wait for the
  // server to have read their CLOSE, or the keep-alive asks for an answer,
  // and hears its answer: libssh keeps one such request at a time.
  void drive_global_request();
  std::string error_text() const;
  // The text of a login that neither succeeded nor was refused.
  std::optional<std::string> login_failure(int rc) const;

  struct PendingOpen;  // I/O thread only

  // The session's own callbacks; they outlive the session.
  std::unique_ptr<::ssh_callbacks_struct> session_callbacks_;
  std::unique_ptr<::ssh_session_struct, SessionDeleter> session_;
  std::chrono::seconds inactivity_timeout_{86400};
  std::chrono::seconds timeout_{10};
  std::chrono::seconds keepalive_interval_{15};
  std::chrono::seconds keepalive_timeout_{45};
  // Runs `run` from `start` on; joined by the destructor, which never runs
  // on it (the I/O thread holds no handle of the connection).
  std::thread io_thread_;
  UniqueFd wake_fd_;
  UniqueFd bridge_poll_;  // epoll set of the sockets bridged to channels
  std::atomic<bool> alive_{true};
  std::atomic<bool> stopping_{false};
  std::shared_ptr<SessionSlots> slots_;

  std::mutex queue_mutex_;
  std::deque<std::function<void()>> requests_;
  std::string end_reason_;  // why the connection ended, once it has

  // I/O thread only.
  std::map<std::uint32_t, std::unique_ptr<ChannelState>> channels_;
  std::uint32_t next_channel_id_ = 0;
  std::deque<std::unique_ptr<PendingOpen>> opening_;
  struct Counters;  // what libssh counts of the session's traffic
  std::unique_ptr<Counters> counters_;
  std::uint64_t heard_bytes_ = 0;
  std::chrono::steady_clock::time_point heard_at_, probed_at_, active_at_;
  // Places of sessions whose CLOSE went out: those sent no request since,
  // and those the request in flight was sent after.
  std::vector<std::shared_ptr<SessionSlot>> unsynced_, syncing_;
  bool asking_ = false;         // a global request waits for its answer
  bool answer_wanted_ = false;  // the keep-alive's
  std::chrono::steady_clock::time_point asked_at_;
};

// Reads a private key from its text (OpenSSH, PEM PKCS#1 or PKCS#8), without
// a passphrase.
Result<UniqueKey> decode_private_key(const std::string& text);

}  // namespace orvane::ssh_wire
