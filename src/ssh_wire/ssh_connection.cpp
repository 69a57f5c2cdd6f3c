#include "ssh_wire/ssh_connection.h"

#include <fcntl.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <utility>

#include "core/connection_end.h"
#include "core/error_text.h"
#include "core/log.h"
#include "ssh_wire/channel_state.h"
#include "ssh_wire/known_hosts.h"
#include "ssh_wire/socket_bridge.h"

namespace orvane::ssh_wire {

using console::Symbol;

namespace {
constexpr console::Tag kSshConnect{"ssh_connect", console::Stream::Out};

void close_on_exec(socket_t fd) {
  if (fd == SSH_INVALID_SOCKET) return;
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}
}  // namespace

void SessionDeleter::operator()(ssh_session s) const {
  ssh_free(s);
}

void KeyDeleter::operator()(ssh_key k) const {
  ssh_key_free(k);
}

struct Connection::Counters {
  ssh_counter_struct sent{}, received{};
};

namespace {
// How long after one of our sessions was given back the server may still
// count it: a session is given back once the server has let it go, but a
// server may let it go on a later turn of its loop than the one that read
// our close.
constexpr auto kReapTime = std::chrono::milliseconds(250);
// How long a refusal is taken as the server's limit before an opening past
// it asks once more. The server may count a session we no longer watch (its
// process outlived our wait for its end), so the limit learned can be below
// what it allows once that process ends. Long enough that a burst of calls
// past the limit (thirty reads at once) costs the server one more refused
// opening at most; short enough that a call made after the server has made
// room finds it within seconds.
constexpr auto kRefusalHeldFor = std::chrono::seconds(3);
}  // namespace

// Shared by the threads that open session channels and the I/O thread,
// which records the server's answers and what it let go.
struct SessionSlots {
  std::mutex mutex;
  std::condition_variable changed;
  unsigned limit = 10;      // the most at once; what the server allows once it refused one
  unsigned used = 0;        // places taken, by openings, open sessions and closing ones
  unsigned open = 0;        // of them, sessions the server confirmed and has not let go
  unsigned passing = 0;     // of them, held by channels that give theirs back on their own
  unsigned closing = 0;     // of them, held by sessions closed but not yet let go by the server
  std::uint64_t freed = 0;  // open sessions given back
  Clock::time_point freed_at{};  // when a place was last given back
  // The last refusal taken as the limit, and `freed` then: an opening past
  // the limit asks again once `kRefusalHeldFor` has passed or a place of
  // ours came back, one at a time.
  std::optional<Clock::time_point> refused_at;
  std::uint64_t refused_freed = 0;
  bool asking_again = false;
  // What kept sessions offer to give their places (`Channel::offer_place`),
  // by slot.
  std::map<std::uint64_t, std::function<bool()>> givers;
  std::uint64_t next_giver = 0;
  bool ended = false;

  bool may_ask_again(Clock::time_point now) const {
    return !asking_again && refused_at &&
           (now - *refused_at >= kRefusalHeldFor || freed != refused_freed);
  }
};

// Counted in by `take_session_slot`; counted out by `give_back`, which the
// opener calls when the opening failed, and the slot itself when it goes:
// after the channel's close, once the server has let the session go.
class SessionSlot {
 public:
  SessionSlot(std::shared_ptr<SessionSlots> slots, SessionHold hold, bool asking_again)
      : slots_(std::move(slots)), hold_(hold), asking_again_(asking_again) {}
  SessionSlot(const SessionSlot&) = delete;
  SessionSlot& operator=(const SessionSlot&) = delete;
  ~SessionSlot() { give_back(); }

  // Once; a session the server had confirmed counts as one it let go.
  void give_back() {
    {
      std::lock_guard lock(slots_->mutex);
      if (given_back_) return;
      given_back_ = true;
      --slots_->used;
      if (hold_ == SessionHold::Passing) --slots_->passing;
      if (closing_) --slots_->closing;
      if (open_) {
        --slots_->open;
        ++slots_->freed;
        slots_->freed_at = Clock::now();
      }
      if (giver_) slots_->givers.erase(*giver_);
      settle_asking_again();
    }
    slots_->changed.notify_all();
  }

  // The channel closes: its place comes back on its own from now on.
  void closing() {
    {
      std::lock_guard lock(slots_->mutex);
      if (given_back_ || closing_) return;
      closing_ = true;
      ++slots_->closing;
      if (hold_ == SessionHold::Kept) {
        hold_ = SessionHold::Passing;
        ++slots_->passing;
      }
      if (giver_) slots_->givers.erase(*giver_);
      giver_.reset();
    }
    slots_->changed.notify_all();
  }

  void offer(std::function<bool()> give) {
    std::lock_guard lock(slots_->mutex);
    if (given_back_ || hold_ == SessionHold::Passing) return;
    if (!giver_) giver_ = slots_->next_giver++;
    slots_->givers[*giver_] = std::move(give);
  }

  // The server's answer to the opening, on the I/O thread. A grant past the
  // limit raises it.
  void opened() {
    {
      std::lock_guard lock(slots_->mutex);
      if (given_back_) return;  // the opener stopped waiting
      open_ = true;
      ++slots_->open;
      slots_->limit = std::max(slots_->limit, slots_->open);
      settle_asking_again();
    }
    slots_->changed.notify_all();
  }
  // The opening goes to the server now, on the I/O thread.
  void asked() {
    std::lock_guard lock(slots_->mutex);
    freed_when_asked_ = slots_->freed;
  }
  // The sessions this connection held when it asked, closing ones included
  // (the server counts them until it lets them go), are all the server
  // allows, for now. Asked again at once when some of them have been let go
  // since; soon when one was let go just before, which the server may still
  // count for a moment.
  void refused() {
    {
      std::lock_guard lock(slots_->mutex);
      const auto now = Clock::now();
      const auto let_go = static_cast<unsigned>(slots_->freed - freed_when_asked_);
      refusal_ = {slots_->freed, let_go > 0,
                  let_go == 0 && slots_->closing == 0 && slots_->freed > 0 &&
                      now - slots_->freed_at < kReapTime};
      slots_->limit = std::min(slots_->limit, slots_->open + let_go);
      slots_->refused_at = now;
      slots_->refused_freed = slots_->freed;
    }
    slots_->changed.notify_all();
  }

  // What `refused` found of the last answer, for the opener; none before
  // the answer or when it was no refusal.
  struct Refusal {
    std::uint64_t freed_seen = 0;
    bool again_at_once = false;
    bool again_soon = false;
  };
  std::optional<Refusal> take_refusal() {
    std::lock_guard lock(slots_->mutex);
    return std::exchange(refusal_, std::nullopt);
  }

 private:
  // With the slots' mutex held: the server answered an opening past the
  // limit, or it will not.
  void settle_asking_again() {
    if (std::exchange(asking_again_, false)) slots_->asking_again = false;
  }

  std::shared_ptr<SessionSlots> slots_;
  // Guarded by the slots' mutex.
  SessionHold hold_;
  bool asking_again_;  // taken past the limit, to ask the server once more
  bool closing_ = false;
  bool open_ = false;
  std::uint64_t freed_when_asked_ = 0;
  bool given_back_ = false;
  std::optional<std::uint64_t> giver_;  // key of what it offers in `givers`
  std::optional<Refusal> refusal_;
};

// ---- channel state (I/O thread) ----------------------------------------------

Connection::ChannelState::ChannelState() = default;

Connection::ChannelState::~ChannelState() {
  fail_all("the channel is closed");
  release();
}

void Connection::ChannelState::release() {
  if (!raw) return;
  ssh_remove_channel_callbacks(raw, callbacks.get());
  ssh_channel_free(raw);
  raw = nullptr;
}

namespace {

struct ChannelDeleter {
  void operator()(ssh_channel c) const { ssh_channel_free(c); }
};
using UniqueChannel = std::unique_ptr<std::remove_pointer_t<ssh_channel>, ChannelDeleter>;

// Returning 0 leaves the data in libssh's buffer, which keeps the channel's
// window from growing: the server stops sending until it is taken.
int on_data(ssh_session, ssh_channel, void* data, uint32_t len, int is_stderr, void* user) {
  auto* state = static_cast<Connection::ChannelState*>(user);
  state->touch();
  if (state->bridge) {
    return state->bridge->on_data(static_cast<const char*>(data), len, is_stderr != 0);
  }
  if (state->paused || !state->inbox->offer_data(
                           std::string_view(static_cast<const char*>(data), len), is_stderr != 0)) {
    state->paused = true;
    return 0;
  }
  return static_cast<int>(len);
}

void deliver(Connection::ChannelState* state, ChannelMessage m) {
  if (state->bridge) {
    if (std::holds_alternative<ChannelEof>(m)) state->bridge->on_eof();
    if (std::holds_alternative<ChannelClose>(m)) state->bridge->on_close();
    return;
  }
  if (state->paused) {
    state->deferred.push_back(std::move(m));
  } else {
    state->inbox->push(std::move(m));
  }
}

void on_eof(ssh_session, ssh_channel, void* user) {
  deliver(static_cast<Connection::ChannelState*>(user), ChannelEof{});
}

void on_close(ssh_session, ssh_channel, void* user) {
  deliver(static_cast<Connection::ChannelState*>(user), ChannelClose{});
}

void on_exit_status(ssh_session, ssh_channel, int status, void* user) {
  auto* state = static_cast<Connection::ChannelState*>(user);
  state->process_ended = true;
  deliver(state, ChannelExitStatus{status});
}

void on_exit_signal(ssh_session, ssh_channel, const char*, int, const char*, const char*,
                    void* user) {
  static_cast<Connection::ChannelState*>(user)->process_ended = true;
}

}  // namespace

// ---- opening and authentication (caller's thread, before start) ----------------

Connection::Connection(Private)
    : slots_(std::make_shared<SessionSlots>()), counters_(std::make_unique<Counters>()) {}

Result<std::shared_ptr<Connection>> Connection::open(const ConnectOptions& options) {
  auto conn = std::make_shared<Connection>(Private{});
  conn->session_.reset(ssh_new());
  ssh_session s = conn->session_.get();
  if (!s) return fail(AppError::text("could not create an SSH session"));
  conn->inactivity_timeout_ = options.inactivity_timeout;
  conn->timeout_ = options.timeout;
  conn->keepalive_interval_ = options.keepalive_interval;
  conn->keepalive_timeout_ = options.keepalive_timeout;
  conn->slots_->limit = std::max(options.max_sessions, 1u);

  int no = 0;
  // Small packets (an SFTP request, a keystroke) go out at once: waiting for
  // the peer's delayed acknowledgement stalls a pipelined transfer 40 ms
  // at a time.
  int yes = 1;
  unsigned int port = options.port;
  long timeout = static_cast<long>(options.timeout.count());  // the login's blocking calls
  std::string user_known =
      options.user_known_hosts ? options.user_known_hosts->string() : "/dev/null";
  // The connection is exactly what the saved server says: no ~/.ssh/config.
  if (ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_HOST, options.host.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_PORT, &port) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_NODELAY, &yes) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_USER, options.user.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, options.app_known_hosts.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, user_known.c_str()) != SSH_OK) {
    return fail(AppError::text(conn->error_text()));
  }
  // libssh makes its socket without close-on-exec; a child started meanwhile
  // (a new web process) would keep the connection open for as long as it
  // lives. The first step reported comes right after the socket is made.
  conn->session_callbacks_ = std::make_unique<ssh_callbacks_struct>();
  conn->session_callbacks_->userdata = s;
  conn->session_callbacks_->connect_status_function = [](void* session, float) {
    close_on_exec(ssh_get_fd(static_cast<ssh_session>(session)));
  };
  ssh_callbacks_init(conn->session_callbacks_.get());
  ssh_set_callbacks(s, conn->session_callbacks_.get());
  const int connected = ssh_connect(s);
  close_on_exec(ssh_get_fd(s));
  if (connected != SSH_OK) return fail(AppError::text(conn->error_text()));

  switch (ssh_session_is_known_server(s)) {
    case SSH_KNOWN_HOSTS_OK:
      break;
    case SSH_KNOWN_HOSTS_CHANGED:
      return fail(AppError::text("the host key of " + quote_for_error(options.host) + ":" +
                                 std::to_string(options.port) +
                                 " has changed; it does not match the recorded key"));
    case SSH_KNOWN_HOSTS_OTHER:
      return fail(AppError::text("the host key of " + quote_for_error(options.host) + ":" +
                                 std::to_string(options.port) +
                                 " is of another type than the recorded key"));
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN:
      // Trusted on first use, and recorded so a changed key is caught next time.
      if (auto first_use = prepare_first_use(options); !first_use) return fail(first_use.error());
      if (ssh_session_update_known_hosts(s) != SSH_OK) {
        return fail(AppError::text(conn->error_text()));
      }
      console::line(kSshConnect, Symbol::Key,
                    "Recorded the host key of a new host: " + options.host + ":" +
                        std::to_string(options.port));
      break;
    case SSH_KNOWN_HOSTS_ERROR:
      return fail(AppError::text(conn->error_text()));
  }
  return conn;
}

std::string Connection::error_text() const {
  const char* e = session_ ? ssh_get_error(session_.get()) : nullptr;
  // libssh keeps one error text a session: the refusal of our request for
  // an answer (`drive_global_request`) may have replaced the one of the
  // failure being reported, which was a refusal too.
  if (e && std::string_view(e).starts_with("Global request cancel-tcpip-forward")) {
    return "the server refused the request";
  }
  return e && *e ? e : "unknown SSH error";
}

std::optional<std::string> Connection::login_failure(int rc) const {
  if (rc == SSH_AUTH_ERROR) return error_text();
  // Blocking libssh calls give up after the session's time-out with "again".
  if (rc == SSH_AUTH_AGAIN) {
    return "the server did not answer within " + std::to_string(timeout_.count()) + " s";
  }
  return std::nullopt;
}

Result<void> Connection::authenticate_password(const std::string& password) {
  int rc = ssh_userauth_password(session_.get(), nullptr, password.c_str());
  if (rc == SSH_AUTH_SUCCESS) return {};
  if (auto e = login_failure(rc)) return fail(AppError::text(std::move(*e)));
  return fail(AppError::text("the server refused the password"));
}

Result<void> Connection::authenticate_key(const UniqueKey& key) {
  // libssh picks an RSA key's signature type from the server-sig-algs the
  // server announces after the key exchange; until it has read them it falls
  // back to SHA-1, which it refuses itself, and the server never sees the
  // key. Asking for the server's methods first reads that announcement.
  int rc = ssh_userauth_none(session_.get(), nullptr);
  if (rc == SSH_AUTH_SUCCESS) return {};
  if (auto e = login_failure(rc)) return fail(AppError::text(std::move(*e)));
  rc = ssh_userauth_publickey(session_.get(), nullptr, key.get());
  if (rc == SSH_AUTH_SUCCESS) return {};
  if (auto e = login_failure(rc)) return fail(AppError::text(std::move(*e)));
  const char* reason = rc == SSH_AUTH_DENIED ? ssh_get_error(session_.get()) : nullptr;
  if (reason && *reason) return fail(AppError::text("the key was refused: " + std::string(reason)));
  return fail(AppError::text("the server refused the key"));
}

Result<UniqueKey> decode_private_key(const std::string& text) {
  ssh_key raw = nullptr;
  if (ssh_pki_import_privkey_base64(text.c_str(), nullptr, nullptr, nullptr, &raw) != SSH_OK ||
      !raw) {
    return fail(AppError::text("the key is not a readable private key, or it needs a passphrase"));
  }
  return UniqueKey(raw);
}

// ---- the I/O thread --------------------------------------------------------------

struct Connection::PendingOpen {
  UniqueChannel raw;
  std::function<int(ssh_channel)> step;
  Clock::time_point deadline;
  // Takes the opened channel, or the reason it did not open.
  std::function<void(Result<ssh_channel>)> settle;
  // A session channel's place, told the server's answer.
  std::shared_ptr<SessionSlot> slot;
};

namespace {
// Beyond the I/O thread's own deadlines: a caller's wait never outlasts them by much.
constexpr auto kGrace = std::chrono::seconds(5);
constexpr int kPollMs = 250;
}  // namespace

void Connection::start() {
  wake_fd_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  bridge_poll_ = UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
  ssh_set_counters(session_.get(), &counters_->sent, &counters_->received);
  heard_at_ = probed_at_ = active_at_ = Clock::now();
  io_thread_ = std::thread([this] { run(); });
}

Connection::~Connection() {
  stopping_ = true;
  wake();
  if (io_thread_.joinable()) io_thread_.join();
  opening_.clear();
  channels_.clear();  // before the session: channels belong to it
}

void Connection::wake() {
  if (!wake_fd_) return;
  std::uint64_t one = 1;
  (void)!::write(wake_fd_.get(), &one, sizeof one);
}

bool Connection::post(std::function<void()> work) {
  {
    std::lock_guard lock(queue_mutex_);
    if (!alive_) return false;  // nothing would ever run it
    requests_.push_back(std::move(work));
  }
  wake();
  return true;
}

void Connection::service_bridges() {
  // Once per turn: sockets left ready (level-triggered) come up again on the
  // next, after `step` has changed what each one is watched for.
  epoll_event events[256];
  int n = ::epoll_wait(bridge_poll_.get(), events, 256, 0);
  for (int i = 0; i < n; ++i) {
    auto* state = find(events[i].data.u32);
    if (state && state->bridge) state->bridge->on_ready(events[i].events);
  }
}

void Connection::drain_requests() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(queue_mutex_);
    batch.swap(requests_);
  }
  if (!batch.empty()) active_at_ = Clock::now();
  for (auto& work : batch) work();
}

std::string Connection::end_reason() {
  std::lock_guard lock(queue_mutex_);
  return end_reason_.empty() ? std::string(kConnectionClosed) : end_reason_;
}

template <typename T>
Result<T> Connection::submit(std::function<void(Promise<T>)> start) {
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  {
    std::lock_guard lock(queue_mutex_);
    if (!alive_) {
      return fail(
          AppError::text(end_reason_.empty() ? std::string(kConnectionClosed) : end_reason_));
    }
    requests_.push_back([this, promise, start = std::move(start)] {
      if (alive_) {
        start(promise);
      } else {
        promise->set_value(fail(AppError::text(end_reason())));
      }
    });
  }
  wake();
  if (future.wait_for(timeout_ + kGrace) != std::future_status::ready) {
    return fail(AppError::text("the connection did not answer in time"));
  }
  return future.get();
}

template <typename T>
Result<T> Connection::call(std::function<Result<T>()> work) {
  return submit<T>([work = std::move(work)](Promise<T> promise) { promise->set_value(work()); });
}

void Connection::run() {
  ssh_session s = session_.get();
  ssh_set_blocking(s, 0);
  ssh_event event = ssh_event_new();
  ssh_event_add_session(event, s);
  ssh_event_add_fd(
      event, wake_fd_.get(), POLLIN,
      [](socket_t fd, int, void*) {
        std::uint64_t count;
        (void)!::read(fd, &count, sizeof count);
        return 0;
      },
      nullptr);
  // Bridged sockets wake the loop through their epoll set; they are served
  // after the poll, outside libssh's callbacks, and only on turns whose poll
  // saw the set ready: libssh reads the session 4 KiB a turn, and a look at
  // the set on each of those turns would add a system call to every read.
  // The set is level-triggered, so a socket left ready comes up again.
  bool bridges_ready = false;
  ssh_event_add_fd(
      event, bridge_poll_.get(), POLLIN,
      [](socket_t, int, void* ready) {
        *static_cast<bool*>(ready) = true;
        return 0;
      },
      &bridges_ready);

  while (!stopping_) {
    int rc = ssh_event_dopoll(event, kPollMs);
    drain_requests();
    if (stopping_) break;
    if (rc == SSH_ERROR || !ssh_is_connected(s)) {
      end_all(std::string(kConnectionLost));
      break;
    }
    drive_pending();
    if (std::exchange(bridges_ready, false)) service_bridges();
    for (auto& [id, state] : channels_) {
      flush(*state);
      if (state->bridge) state->bridge->step();
    }
    auto now = Clock::now();
    if (!keep_alive(now)) {
      shut_down(std::string(kServerStoppedAnswering));
      break;
    }
    // Last in the turn: a refused request replaces the session's error text,
    // which the openings and requests above have read by now.
    drive_global_request();
    if (now - active_at_ >= inactivity_timeout_) {
      shut_down(std::string(kConnectionIdleTooLong));
      break;
    }
  }
  ssh_event_remove_fd(event, bridge_poll_.get());
  ssh_event_remove_fd(event, wake_fd_.get());
  ssh_event_remove_session(event, s);
  ssh_event_free(event);
  // Whatever is still queued fails: the connection will never serve it.
  {
    std::lock_guard lock(queue_mutex_);
    alive_ = false;
  }
  drain_requests();
}

bool Connection::keep_alive(Clock::time_point now) {
  if (counters_->received.in_bytes != heard_bytes_) {
    heard_bytes_ = counters_->received.in_bytes;
    heard_at_ = now;
  }
  if (now - heard_at_ >= keepalive_timeout_) return false;
  // A global request with a reply wanted: any server answers it, if only to
  // refuse. One still unanswered asks the same.
  if (now - heard_at_ >= keepalive_interval_ && now - probed_at_ >= keepalive_interval_) {
    answer_wanted_ = true;
    probed_at_ = now;
  }
  return true;
}

namespace {
// A global request with a reply wanted that every server answers and none
// acts on: the cancel of a forward never asked for. Its answer is all it is
// for. libssh sends it when none is in flight, and otherwise reports on the
// one in flight (SSH_AGAIN until its answer).
int ask_for_an_answer(ssh_session s) {
  return ssh_channel_cancel_forward(s, nullptr, 0);
}
}  // namespace

void Connection::drive_global_request() {
  const auto now = Clock::now();
  if (asking_) {
    if (ask_for_an_answer(session_.get()) == SSH_AGAIN) {
      if (now - asked_at_ < timeout_) return;
      // A server this slow answers openings as slowly: the places wait no
      // longer, and a new request goes once the old one is answered.
      syncing_.clear();
      unsynced_.clear();
      return;
    }
    asking_ = false;
    // The server has read every CLOSE sent before the request.
    syncing_.clear();
  }
  if (unsynced_.empty() && !answer_wanted_) return;
  answer_wanted_ = false;
  if (ask_for_an_answer(session_.get()) == SSH_AGAIN) {
    asking_ = true;
    asked_at_ = now;
    std::move(unsynced_.begin(), unsynced_.end(), std::back_inserter(syncing_));
  }
  unsynced_.clear();  // sent after their CLOSE, or nothing will answer
}

void Connection::end_all(const std::string& why) {
  {
    std::lock_guard lock(queue_mutex_);
    alive_ = false;
    if (end_reason_.empty()) end_reason_ = why;
  }
  auto openings = std::move(opening_);
  opening_.clear();
  for (auto& open : openings) open->settle(fail(AppError::text(why)));
  unsynced_.clear();
  syncing_.clear();
  {
    std::lock_guard lock(slots_->mutex);
    slots_->ended = true;
  }
  slots_->changed.notify_all();
  for (auto& [id, state] : channels_) {
    state->fail_all(why);
    state->inbox->push(ChannelEnded{});
    if (state->bridge) state->bridge->end(why);
  }
}

void Connection::flush(ChannelState& state) {
  // libssh may report a wider window from inside a write; no nested flush.
  if (state.flushing || !state.raw) return;
  state.flushing = true;
  while (!state.pending.empty()) {
    std::uint32_t window = ssh_channel_window_size(state.raw);
    std::size_t n = std::min<std::size_t>({state.pending.size(), window, 32768});
    if (n == 0) break;
    int rc = ssh_channel_write(state.raw, state.pending.data(), static_cast<std::uint32_t>(n));
    if (rc == SSH_ERROR) {
      std::string why = error_text();
      state.write_error = why;
      for (auto& [_, p] : state.writers) p.set_value(fail(AppError::text(why)));
      state.writers.clear();
      state.pending.clear();
      state.flushing = false;
      return;
    }
    if (rc <= 0) break;
    state.pending.consume(static_cast<std::size_t>(rc));
    state.taken += static_cast<std::uint64_t>(rc);
    state.taken_at = Clock::now();
  }
  state.flushing = false;
  while (!state.writers.empty() && state.writers.front().first <= state.taken) {
    state.writers.front().second.set_value({});
    state.writers.pop_front();
  }
  // A writer whose bytes the connection stopped taking gives up; what was
  // not taken is not sent.
  if (!state.writers.empty() && Clock::now() - state.taken_at >= timeout_) {
    for (auto& [_, p] : state.writers) {
      p.set_value(fail(AppError::text("the connection took none of the data for " +
                                      std::to_string(timeout_.count()) + " s")));
    }
    state.writers.clear();
    state.pending.clear();
  }
}

void Connection::drive_pending() {
  auto now = Clock::now();
  for (auto it = opening_.begin(); it != opening_.end();) {
    PendingOpen& open = **it;
    int rc = open.step(open.raw.get());
    if (rc == SSH_AGAIN && now < open.deadline) {
      ++it;
      continue;
    }
    auto settle = std::move(open.settle);
    auto outcome = [&]() -> Result<ssh_channel> {
      if (rc == SSH_OK) {
        if (open.slot) open.slot->opened();
        return open.raw.release();
      }
      if (rc == SSH_AGAIN) {
        return fail(AppError::text("the server did not confirm the channel within " +
                                   std::to_string(timeout_.count()) + " s"));
      }
      if (open.slot && ssh_get_error_code(session_.get()) == SSH_REQUEST_DENIED) {
        open.slot->refused();
      }
      return fail(AppError::text(error_text()));
    }();
    it = opening_.erase(it);
    settle(std::move(outcome));
  }
  for (auto& [id, state] : channels_) drive_requests(*state);
  // A closed session goes once the server reports its process's end, or
  // once the connection's limit has passed without that report.
  for (auto it = channels_.begin(); it != channels_.end();) {
    const ChannelState& state = *it->second;
    if (state.lingering && (state.process_ended || now - *state.lingering >= timeout_)) {
      it = channels_.erase(it);  // its place with it
    } else {
      ++it;
    }
  }
}

void Connection::drive_requests(ChannelState& state) {
  while (!state.requests.empty() && state.raw) {
    PendingRequest& r = state.requests.front();
    int rc = r.step(state.raw);
    if (rc == SSH_AGAIN && !r.once) {
      if (Clock::now() < r.deadline) return;
      // libssh keeps waiting for this reply: the channel takes no further requests.
      state.requests_failed =
          "the server did not answer the request within " + std::to_string(timeout_.count()) + " s";
      for (auto& rest : state.requests)
        rest.promise->set_value(fail(AppError::text(*state.requests_failed)));
      state.requests.clear();
      return;
    }
    if (rc == SSH_ERROR) {
      r.promise->set_value(fail(AppError::text(error_text())));
    } else {
      r.promise->set_value({});
    }
    state.requests.pop_front();
  }
}

void Connection::resume(std::uint32_t id) {
  auto* state = find(id);
  if (!state || !state->paused || state->bridge) return;
  state->paused = false;
  char buf[65536];
  for (int is_stderr : {0, 1}) {
    for (;;) {
      // Reading may handle new packets, whose callback then takes the whole
      // buffer itself, in order; or refuse again.
      int n = ssh_channel_read_nonblocking(state->raw, buf, sizeof buf, is_stderr);
      if (state->paused) return;
      if (n <= 0) break;
      if (!state->inbox->push_data(std::string(buf, static_cast<std::size_t>(n)), is_stderr != 0)) {
        state->paused = true;
        return;
      }
    }
  }
  for (auto& m : state->deferred) state->inbox->push(std::move(m));
  state->deferred.clear();
}

Connection::ChannelState* Connection::find(std::uint32_t id) {
  auto it = channels_.find(id);
  return it == channels_.end() || !it->second->raw ? nullptr : it->second.get();
}

void Connection::shut_down(const std::string& why) {
  end_all(why);
  // libssh frees a session's channels when it disconnects; ours go first so
  // no pointer to a freed channel is left behind.
  for (auto& [id, state] : channels_) state->release();
  ssh_disconnect(session_.get());
}

// ---- channels -------------------------------------------------------------------

Connection::Opened::~Opened() {
  if (owner_) owner_->close_channel(id_, std::move(slot_));
}

std::shared_ptr<Channel> Connection::Opened::take(std::shared_ptr<Connection> connection) {
  owner_ = nullptr;
  return std::make_shared<Channel>(Channel::Private{}, std::move(connection), id_,
                                   std::move(inbox_), std::move(slot_));
}

Connection::ChannelState& Connection::add_state(ssh_channel raw) {
  auto state = std::make_unique<ChannelState>();
  state->owner = this;
  state->id = next_channel_id_++;
  state->raw = raw;
  state->inbox = std::make_shared<ChannelInbox>();
  state->callbacks = std::make_unique<ssh_channel_callbacks_struct>();
  ssh_channel_callbacks_struct& callbacks = *state->callbacks;
  callbacks.userdata = state.get();
  callbacks.channel_data_function = on_data;
  callbacks.channel_eof_function = on_eof;
  callbacks.channel_close_function = on_close;
  callbacks.channel_exit_status_function = on_exit_status;
  callbacks.channel_exit_signal_function = on_exit_signal;
  callbacks.channel_write_wontblock_function = [](ssh_session, ssh_channel, uint32_t, void* user) {
    auto* st = static_cast<ChannelState*>(user);
    st->owner->flush(*st);
    return 0;
  };
  ssh_callbacks_init(&callbacks);
  ssh_set_channel_callbacks(raw, &callbacks);
  std::uint32_t id = state->id;
  auto inbox = state->inbox;
  std::weak_ptr<Connection> weak = shared_from_this();
  inbox->on_room([weak, id] {
    if (auto c = weak.lock()) c->post([c = c.get(), id] { c->resume(id); });
  });
  return *channels_.emplace(id, std::move(state)).first->second;
}

// The opening runs on the I/O thread without blocking it: libssh answers
// SSH_AGAIN until the server confirms, and later loop turns ask again.
Result<std::shared_ptr<Channel>> Connection::open_channel(std::function<int(ssh_channel)> open,
                                                          std::optional<Clock::time_point> by,
                                                          std::shared_ptr<SessionSlot> slot) {
  auto opened = submit<Opened>(
      [this, open = std::move(open), by, slot = std::move(slot)](Promise<Opened> promise) {
        UniqueChannel raw(ssh_channel_new(session_.get()));
        if (!raw) {
          promise->set_value(fail(AppError::text(error_text())));
          return;
        }
        auto settle = [this, promise, slot](Result<ssh_channel> opened) {
          if (opened) {
            ChannelState& state = add_state(*opened);
            promise->set_value(Opened(this, state.id, state.inbox, slot));
          } else {
            promise->set_value(fail(std::move(opened).error()));
          }
        };
        if (slot) slot->asked();
        opening_.push_back(std::make_unique<PendingOpen>(
            PendingOpen{std::move(raw), open,
                        std::min(Clock::now() + timeout_, by.value_or(Clock::time_point::max())),
                        std::move(settle), slot}));
        drive_pending();
      });
  if (!opened) return fail(std::move(opened).error());
  return opened->take(shared_from_this());
}

Result<std::shared_ptr<SessionSlot>> Connection::take_session_slot(
    SessionHold hold, std::optional<Clock::time_point> by) {
  std::unique_lock lock(slots_->mutex);
  // Past the limit only a passing session of ours brings a place back, or
  // the answer to an opening that asks the server once more.
  auto settled = [&] {
    return slots_->ended || slots_->used < slots_->limit ||
           (slots_->passing == 0 && !slots_->asking_again);
  };
  for (;;) {
    if (!by) {
      slots_->changed.wait(lock, settled);
    } else if (!slots_->changed.wait_until(lock, *by, settled)) {
      return fail(AppError::text("all " + std::to_string(slots_->limit) +
                                 " sessions of the connection stayed in use"));
    }
    if (slots_->ended) {
      lock.unlock();
      return fail(AppError::text(end_reason()));
    }
    const bool ask_again = slots_->used >= slots_->limit && slots_->may_ask_again(Clock::now());
    if (slots_->used >= slots_->limit && !ask_again) {
      // Every place is kept: a kept session that sits idle may give its
      // own to a passing one, which brings it back soon. Asked without the
      // lock: a giver closes its session, which gives up its place here.
      if (hold != SessionHold::Passing || slots_->givers.empty()) {
        return fail(AppError::text(std::string(kNoMoreSessions)));
      }
      std::vector<std::function<bool()>> givers;
      for (const auto& [key, give] : slots_->givers) givers.push_back(give);
      lock.unlock();
      const bool given =
          std::any_of(givers.begin(), givers.end(), [](auto& give) { return give(); });
      givers.clear();
      lock.lock();
      if (!given) return fail(AppError::text(std::string(kNoMoreSessions)));
      continue;  // the place comes back once the server has let that session go
    }
    ++slots_->used;
    if (hold == SessionHold::Passing) ++slots_->passing;
    if (ask_again) slots_->asking_again = true;
    return std::make_shared<SessionSlot>(slots_, hold, ask_again);
  }
}

Result<std::shared_ptr<Channel>> Connection::open_session_channel(
    SessionHold hold, std::optional<Clock::time_point> by) {
  auto open_session = [](ssh_channel raw) { return ssh_channel_open_session(raw); };
  for (;;) {
    auto slot = ORVANE_TRY(take_session_slot(hold, by));
    for (;;) {
      auto opened = open_channel(open_session, by, slot);
      if (opened) return opened;
      const auto refusal = slot->take_refusal();
      const bool again = refusal && (refusal->again_at_once || refusal->again_soon);
      if (!again) slot->give_back();
      if (!refusal) return opened;
      // Refused with the limit learned: the place went back, freeing none,
      // and the next turn waits for one of ours or fails at once.
      if (!again) break;
      if (refusal->again_at_once) continue;
      // The server may still count a session of ours given back just now:
      // asked again once another of ours is given back or the server has
      // had time to let it go.
      std::unique_lock lock(slots_->mutex);
      const auto seen = refusal->freed_seen;
      auto moved = [&] { return slots_->ended || slots_->freed != seen; };
      auto until = slots_->freed_at + kReapTime;
      if (by) until = std::min(until, *by);
      slots_->changed.wait_until(lock, until, moved);
      if (slots_->ended || (by && Clock::now() >= *by)) {
        lock.unlock();
        slot->give_back();
        return opened;
      }
    }
  }
}

Result<std::shared_ptr<Channel>> Connection::open_direct_tcpip(const std::string& host,
                                                               std::uint16_t port,
                                                               const std::string& origin_host,
                                                               std::uint16_t origin_port) {
  return open_channel([=](ssh_channel raw) {
    return ssh_channel_open_forward(raw, host.c_str(), port, origin_host.c_str(), origin_port);
  });
}

void Connection::close_channel(std::uint32_t id, std::shared_ptr<SessionSlot> slot) {
  // Not posted once the connection has ended: the slot, let go, gives the
  // place back.
  post([this, id, slot = std::move(slot)]() mutable {
    auto it = channels_.find(id);
    if (it == channels_.end()) return;
    ChannelState& state = *it->second;
    if (alive_ && state.raw && ssh_channel_is_open(state.raw)) {
      ssh_channel_close(state.raw);
      // The server counts the session until it has reaped the process,
      // which it reports even now, on the turn it lets the session go: the
      // state, and the place, stay to hear it.
      if (state.process_started && !state.process_ended) {
        state.lingering = Clock::now();
        state.slot = std::move(slot);
        return;
      }
    }
    // Letting the channel go sends our CLOSE if it has not gone yet. The
    // server lets the session go on the turn of its loop that reads it,
    // before it reads anything we send after: an opening asked for at once
    // would come in the same read and be refused. The place comes back with
    // the answer to a request sent after the CLOSE.
    channels_.erase(it);
    if (slot && alive_) unsynced_.push_back(std::move(slot));
  });
}

void Connection::disconnect() {
  post([this] {
    if (!stopping_) {
      shut_down(std::string(kConnectionDisconnected));
      stopping_ = true;
    }
  });
}

Channel::~Channel() {
  if (slot_) slot_->closing();
  connection_->close_channel(id_, std::move(slot_));
}

void Channel::offer_place(std::function<bool()> give) {
  if (slot_) slot_->offer(std::move(give));
}

void Channel::post_write(std::string bytes) {
  if (bytes.empty()) return;
  Connection* c = connection_.get();
  std::uint32_t id = id_;
  c->post([c, id, bytes = std::move(bytes)]() mutable {
    auto* state = c->find(id);
    if (!state) return;
    if (state->pending.empty()) state->taken_at = Clock::now();
    state->queued += bytes.size();
    state->pending.append(std::move(bytes));
    c->flush(*state);
  });
}

Result<void> Channel::write(std::string bytes) {
  if (bytes.empty()) return {};
  auto promise = std::make_shared<std::promise<Result<void>>>();
  auto future = promise->get_future();
  Connection* c = connection_.get();
  std::uint32_t id = id_;
  auto taken = c->call<bool>([c, id, promise, bytes = std::move(bytes)]() mutable -> Result<bool> {
    auto* state = c->find(id);
    if (!state) return fail(AppError::text("the channel is closed"));
    if (state->pending.empty()) state->taken_at = Clock::now();
    state->queued += bytes.size();
    state->pending.append(std::move(bytes));
    state->writers.emplace_back(state->queued, std::move(*promise));
    c->flush(*state);
    return true;
  });
  if (!taken) return fail(std::move(taken).error());
  // The I/O thread fails a writer the connection stops taking bytes from,
  // and every writer when the connection ends.
  return future.get();
}

void Connection::forward_socket(std::string host, std::uint16_t port, std::string origin_host,
                                std::uint16_t origin_port, UniqueFd socket, ForwardOpened opened,
                                ForwardDone done) {
  // Everything from here on is the I/O thread's: the server's answer, the
  // bridge and the end, with no thread handing work to another.
  auto fd = std::make_shared<UniqueFd>(std::move(socket));
  auto open_step = [host = std::move(host), port, origin_host = std::move(origin_host),
                    origin_port](ssh_channel raw) {
    return ssh_channel_open_forward(raw, host.c_str(), port, origin_host.c_str(), origin_port);
  };
  auto settle = [this, fd, opened, done = std::move(done)](Result<ssh_channel> channel) mutable {
    if (!channel) {
      opened(std::move(channel).error());
      return;
    }
    ChannelState& state = add_state(*channel);
    opened(std::nullopt);
    int flags = ::fcntl(fd->get(), F_GETFL);
    ::fcntl(fd->get(), F_SETFL, flags | O_NONBLOCK);
    // The bridge belongs to the channel's state; the channel closes once it
    // has ended, on a later turn, outside the bridge's own calls.
    std::uint32_t id = state.id;
    state.bridge = std::make_unique<SocketBridge>(state, bridge_poll_.get(), std::move(*fd),
                                                  [this, id, done](BridgeResult result) {
                                                    done(std::move(result));
                                                    close_channel(id);
                                                  });
    state.bridge->take_early(*state.inbox, state.deferred, false);
  };
  bool posted = post([this, open_step = std::move(open_step), settle, opened]() mutable {
    if (!alive_) return opened(AppError::text(end_reason()));
    UniqueChannel raw(ssh_channel_new(session_.get()));
    if (!raw) return opened(AppError::text(error_text()));
    opening_.push_back(std::make_unique<PendingOpen>(
        PendingOpen{std::move(raw), std::move(open_step), Clock::now() + timeout_,
                    std::move(settle), nullptr}));
    drive_pending();
  });
  if (!posted) opened(AppError::text(end_reason()));
}

Result<void> Channel::request(std::function<int(ssh_channel)> op, bool once,
                              std::optional<Clock::time_point> by) {
  Connection* c = connection_.get();
  std::uint32_t id = id_;
  return c->submit<void>([c, id, op = std::move(op), once, by](Connection::Promise<void> promise) {
    auto* state = c->find(id);
    if (!state) {
      promise->set_value(fail(AppError::text("the channel is closed")));
    } else if (state->requests_failed) {
      promise->set_value(fail(AppError::text(*state->requests_failed)));
    } else {
      auto deadline = std::min(Clock::now() + c->timeout_, by.value_or(Clock::time_point::max()));
      state->requests.push_back({op, once, deadline, std::move(promise)});
      c->drive_requests(*state);
    }
  });
}

Result<void> Channel::request_pty(const std::string& term, std::uint32_t cols, std::uint32_t rows) {
  return request([term, cols, rows](ssh_channel ch) {
    return ssh_channel_request_pty_size(ch, term.c_str(), static_cast<int>(cols),
                                        static_cast<int>(rows));
  });
}

std::function<int(ssh_channel)> Channel::starting(std::function<int(ssh_channel)> op) {
  Connection* c = connection_.get();
  std::uint32_t id = id_;
  return [c, id, op = std::move(op)](ssh_channel ch) {
    int rc = op(ch);
    if (rc == SSH_OK) {
      if (auto* state = c->find(id)) state->process_started = true;
    }
    return rc;
  };
}

Result<void> Channel::request_shell() {
  return request(starting([](ssh_channel ch) { return ssh_channel_request_shell(ch); }));
}

Result<void> Channel::request_exec(const std::string& command,
                                   std::optional<Clock::time_point> by) {
  return request(
      starting([command](ssh_channel ch) { return ssh_channel_request_exec(ch, command.c_str()); }),
      /*once=*/false, by);
}

Result<void> Channel::request_subsystem(const std::string& name) {
  return request(
      starting([name](ssh_channel ch) { return ssh_channel_request_subsystem(ch, name.c_str()); }));
}

Result<void> Channel::window_change(std::uint32_t cols, std::uint32_t rows) {
  // A window change asks for no reply, so it never waits on the network.
  return request(
      [cols, rows](ssh_channel ch) {
        return ssh_channel_change_pty_size(ch, static_cast<int>(cols), static_cast<int>(rows));
      },
      /*once=*/true);
}

Result<void> Channel::send_eof() {
  Connection* c = connection_.get();
  std::uint32_t id = id_;
  return request(
      [c, id](ssh_channel ch) {
        if (auto* state = c->find(id)) c->flush(*state);  // queued data goes first
        return ssh_channel_send_eof(ch);
      },
      /*once=*/true);
}

}  // namespace orvane::ssh_wire
