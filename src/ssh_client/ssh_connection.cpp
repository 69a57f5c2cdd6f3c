/*
 * Wraps one libssh session. Opening and authentication run on the caller's thread; after `start`,
 * a single I/O thread services the socket. Other threads reach libssh only through `post` (fire
 * and forget) or `call` (waits for a result). Both queue work under `queue_mutex_` and wake the
 * thread's poll through an eventfd. Each channel's state lives in `channels_`, keyed by id. libssh
 * callbacks push what arrives into the channel's inbox, while writes collect in a pending buffer
 * that `flush` sends as the remote window allows. Each writer's promise resolves once its last
 * byte has been taken.
 */
#include "ssh_client/ssh_connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>

#include "core/log.h"
#include "ssh_client/known_hosts.h"

namespace orvane::ssh {

// ---- inbox -----------------------------------------------------------------

void ChannelInbox::push(ChannelMessage m) {
  {
    // The message is added under the lock and the notification comes after release, so a woken
    // reader can take the lock at once.
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(m));
  }
  ready_.notify_all();
}

void ChannelInbox::notify() {
  { std::lock_guard lock(mutex_); }
  ready_.notify_all();
}

std::optional<ChannelMessage> ChannelInbox::next(const std::function<bool()>& wake) {
  std::unique_lock lock(mutex_);
  // Wakes for a message or when `wake`, if given, returns true. Queued messages are still handed
  // out first even when `wake` is true.
  ready_.wait(lock, [&] { return !messages_.empty() || (wake && wake()); });
  // Reached empty only when `wake` ended the wait; nullopt tells the caller to stop.
  if (messages_.empty()) return std::nullopt;
  auto m = std::move(messages_.front());
  messages_.pop_front();
  return m;
}

std::optional<ChannelMessage> ChannelInbox::next_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // With a predicate, wait_for returns false only when the timeout passed with the inbox still
  // empty.
  if (!ready_.wait_for(lock, timeout, [&] { return !messages_.empty(); })) return std::nullopt;
  auto m = std::move(messages_.front());
  messages_.pop_front();
  return m;
}

// ---- channel state (I/O thread) ----------------------------------------------

struct Connection::ChannelState {
  // Lets the write-won't-block callback reach `flush` from only the state pointer.
  Connection* owner = nullptr;
  std::uint32_t id = 0;
  ssh_channel raw = nullptr;
  std::shared_ptr<ChannelInbox> inbox;
  // libssh keeps this struct's address, and `userdata` points at this state. The state is
  // heap-held through unique_ptr so it does not move while it is registered.
  ssh_channel_callbacks_struct callbacks{};
  std::string pending;       // bytes not yet taken by the connection
  std::uint64_t queued = 0;  // bytes ever queued
  // Writer marks are positions in the `queued` count. With writes of 10 and then 5 bytes, the
  // marks are 10 and 15; once `taken` reaches 12, only the first writer resolves.
  std::uint64_t taken = 0;   // bytes ever taken
  std::deque<std::pair<std::uint64_t, std::promise<Expected<void, std::string>>>> writers;
  // Guards against `flush` re-entering itself through the write-won't-block callback.
  bool flushing = false;

  ~ChannelState() {
    // Any writer still waiting learns its bytes will never be sent.
    for (auto& [_, p] : writers) p.set_value(fail(std::string("the channel is closed")));
    release();
  }

  // libssh may keep a closed channel until the peer confirms the close and
  // still call its callbacks: they go before the channel is let go.
  void release() {
    // Safe to call twice: `shut_down` releases first and the destructor calls it again.
    if (!raw) return;
    ssh_remove_channel_callbacks(raw, &callbacks);
    ssh_channel_free(raw);
    raw = nullptr;
  }
};

namespace {

int on_data(ssh_session, ssh_channel, void* data, uint32_t len, int is_stderr, void* user) {
  auto* state = static_cast<Connection::ChannelState*>(user);
  state->inbox->push(ChannelData{std::string(static_cast<const char*>(data), len), is_stderr != 0});
  // Reporting all `len` bytes as consumed keeps libssh from holding any back for redelivery.
  return static_cast<int>(len);
}

void on_eof(ssh_session, ssh_channel, void* user) {
  static_cast<Connection::ChannelState*>(user)->inbox->push(ChannelEof{});
}

void on_close(ssh_session, ssh_channel, void* user) {
  static_cast<Connection::ChannelState*>(user)->inbox->push(ChannelClose{});
}

void on_exit_status(ssh_session, ssh_channel, int status, void* user) {
  static_cast<Connection::ChannelState*>(user)->inbox->push(ChannelExitStatus{status});
}

}  // namespace

// ---- opening and authentication (caller's thread, before start) ----------------

Connection::Connection(Private) {}

Expected<std::shared_ptr<Connection>, std::string> Connection::open(const ConnectOptions& options) {
  auto conn = std::make_shared<Connection>(Private{});
  conn->session_.reset(ssh_new());
  ssh_session s = conn->session_.get();
  if (!s) return fail(std::string("could not create an SSH session"));
  // The idle limit is read by `run` and is fixed for the connection's life.
  conn->inactivity_timeout_ = options.inactivity_timeout;

  // Zero turns off config-file processing.
  int no = 0;
  unsigned int port = options.port;
  // The user's own known-hosts file is passed as libssh's global file, and the app's file as the
  // primary one. With no user file, an empty device stands in.
  std::string user_known =
      options.user_known_hosts ? options.user_known_hosts->string() : "/dev/null";
  // The connection is exactly what the saved server says: no ~/.ssh/config.
  if (ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_HOST, options.host.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_PORT, &port) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_USER, options.user.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, options.app_known_hosts.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, user_known.c_str()) != SSH_OK) {
    return fail(conn->error_text());
  }
  // Connects on the caller's thread; the session only becomes non-blocking in `run`.
  if (ssh_connect(s) != SSH_OK) return fail(conn->error_text());

  // Checks the server's key against both known-hosts files set above.
  switch (ssh_session_is_known_server(s)) {
    case SSH_KNOWN_HOSTS_OK:
      break;
    case SSH_KNOWN_HOSTS_CHANGED:
      return fail("the host key of " + options.host + ":" + std::to_string(options.port) +
                  " has changed; it does not match the recorded key");
    case SSH_KNOWN_HOSTS_OTHER:
      return fail("the host key of " + options.host + ":" + std::to_string(options.port) +
                  " is of another type than the recorded key");
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN:
      // Trusted on first use, and recorded so a changed key is caught next time.
      if (auto first_use = prepare_first_use(options); !first_use) return fail(first_use.error());
      // Writes the key into the file set as SSH_OPTIONS_KNOWNHOSTS, the app's own.
      if (ssh_session_update_known_hosts(s) != SSH_OK) return fail(conn->error_text());
      log_out("\xF0\x9F\x94\x91 [ssh_connect] Recorded the host key of a new host: " +
              options.host + ":" + std::to_string(options.port));
      break;
    case SSH_KNOWN_HOSTS_ERROR:
      return fail(conn->error_text());
  }
  return conn;
}

std::string Connection::error_text() const {
  const char* e = session_ ? ssh_get_error(session_.get()) : nullptr;
  // Falls back when libssh has no message, or an empty one.
  return e && *e ? e : "unknown SSH error";
}

Expected<void, std::string> Connection::authenticate_password(const std::string& password) {
  int rc = ssh_userauth_password(session_.get(), nullptr, password.c_str());
  if (rc == SSH_AUTH_SUCCESS) return {};
  if (rc == SSH_AUTH_ERROR) return fail(error_text());
  // Every other result, such as a partial or denied login, is reported as a refusal.
  return fail(std::string("the server refused the password"));
}

Expected<void, std::string> Connection::authenticate_key(const UniqueKey& key) {
  int rc = ssh_userauth_publickey(session_.get(), nullptr, key.get());
  if (rc == SSH_AUTH_SUCCESS) return {};
  if (rc == SSH_AUTH_ERROR) return fail(error_text());
  return fail(std::string("the server refused the key"));
}

Expected<UniqueKey, std::string> decode_private_key(const std::string& text) {
  ssh_key raw = nullptr;
  // No passphrase is supplied, so an encrypted key fails to import.
  if (ssh_pki_import_privkey_base64(text.c_str(), nullptr, nullptr, nullptr, &raw) != SSH_OK ||
      !raw) {
    return fail(std::string("the key is not a readable private key, or it needs a passphrase"));
  }
  return UniqueKey(raw);
}

// ---- the I/O thread --------------------------------------------------------------

void Connection::start() {
  // Non-blocking, so draining the counter in `run` never stalls the thread.
  wake_fd_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  io_thread_ = std::thread([this] { run(); });
}

Connection::~Connection() {
  // Sets the stop flag, then wakes the poll so the loop sees it within one iteration.
  stopping_ = true;
  wake();
  if (io_thread_.joinable()) {
    // The last reference can be dropped by work running on the I/O thread itself. Joining itself
    // would deadlock, so the thread is detached instead.
    if (io_thread_.get_id() == std::this_thread::get_id()) {
      io_thread_.detach();
    } else {
      io_thread_.join();
    }
  }
  // Channel states free their raw channels, so they must go while `session_` still exists.
  channels_.clear();  // before the session: channels belong to it
}

// A no-op before `start` has made the eventfd.
void Connection::wake() {
  if (!wake_fd_) return;
  // Adding 1 makes the eventfd's counter nonzero, and that makes it readable to the poll.
  std::uint64_t one = 1;
  (void)!::write(wake_fd_.get(), &one, sizeof one);
}

void Connection::post(std::function<void()> work) {
  {
    std::lock_guard lock(queue_mutex_);
    requests_.push_back(std::move(work));
  }
  wake();
}

void Connection::drain_requests() {
  // Work runs outside the lock so it can post more without deadlocking. Work posted meanwhile
  // waits for the next drain.
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(queue_mutex_);
    batch.swap(requests_);
  }
  for (auto& work : batch) work();
}

template <typename T>
Expected<T, std::string> Connection::call(std::function<Expected<T, std::string>()> work) {
  // The promise is shared because the queued lambda must be copyable to sit in a std::function.
  auto promise = std::make_shared<std::promise<Expected<T, std::string>>>();
  auto future = promise->get_future();
  {
    std::lock_guard lock(queue_mutex_);
    // Checked under the mutex that `run` uses to clear `alive_`. A request is either refused here
    // or queued before the final drain, which then fails it.
    if (!alive_) return fail(std::string("the connection is closed"));
    requests_.push_back([this, promise, work = std::move(work)] {
      promise->set_value(
          alive_ ? work()
                 : Expected<T, std::string>(fail(std::string("the connection is closed"))));
    });
  }
  wake();
  // Blocks until the I/O thread runs the work, so it must never be called from the I/O thread.
  return future.get();
}

void Connection::run() {
  ssh_session s = session_.get();
  // Non-blocking, so one channel's slow operation does not hold up the loop; `BlockingScope`
  // switches this for a single call.
  ssh_set_blocking(s, 0);
  ssh_event event = ssh_event_new();
  ssh_event_add_session(event, s);
  ssh_event_add_fd(
      event, wake_fd_.get(), POLLIN,
      [](socket_t fd, int, void*) {
        // Reading resets the eventfd counter, so the poll does not report it again at once.
        std::uint64_t count;
        (void)!::read(fd, &count, sizeof count);
        return 0;
      },
      nullptr);

  auto idle_since = std::chrono::steady_clock::now();
  while (!stopping_) {
    // The one-second timeout bounds how late the idle check can notice a quiet connection.
    int rc = ssh_event_dopoll(event, 1000);
    // Requests are handled after every poll, whether the network, the eventfd or the timeout ended
    // it.
    drain_requests();
    // `disconnect`'s queued work may have set the flag during the drain.
    if (stopping_) break;
    if (rc == SSH_ERROR || !ssh_is_connected(s)) {
      end_all("the connection was lost");
      break;
    }
    // A channel's window may have grown during the poll, so every channel gets a chance to send
    // pending bytes.
    for (auto& [id, state] : channels_) flush(*state);
    auto now = std::chrono::steady_clock::now();
    // Any result other than SSH_AGAIN restarts the idle clock; only repeated quiet polls add up to
    // the timeout.
    if (rc != SSH_AGAIN) {
      idle_since = now;
    } else if (now - idle_since >= inactivity_timeout_) {
      end_all("the connection was idle too long");
      shut_down();
      break;
    }
  }
  ssh_event_remove_fd(event, wake_fd_.get());
  ssh_event_remove_session(event, s);
  ssh_event_free(event);
  // Whatever is still queued fails: the connection will never serve it.
  {
    std::lock_guard lock(queue_mutex_);
    // Set under the lock `call` checks, so nothing new can be queued after this.
    alive_ = false;
  }
  // Each queued `call` sees `alive_` false and fails instead of running.
  drain_requests();
}

void Connection::end_all(const std::string& why) {
  {
    std::lock_guard lock(queue_mutex_);
    // New `call`s fail from here on.
    alive_ = false;
  }
  for (auto& [id, state] : channels_) {
    // Writers fail with the reason for the end.
    for (auto& [_, p] : state->writers) p.set_value(fail(why));
    state->writers.clear();
    // Tells each channel's reader that no more messages will come.
    state->inbox->push(ChannelEnded{});
  }
}

void Connection::flush(ChannelState& state) {
  // libssh may report a wider window from inside a write; no nested flush.
  if (state.flushing || !state.raw) return;
  state.flushing = true;
  while (!state.pending.empty()) {
    std::uint32_t window = ssh_channel_window_size(state.raw);
    // Each write takes at most the pending size, the remote window and 32 KiB. For example, with
    // 50000 bytes pending and a 40000-byte window, 32768 bytes go and then 7232. The window is
    // then zero, so 10000 bytes wait for the write-won't-block callback.
    std::size_t n = std::min<std::size_t>({state.pending.size(), window, 32768});
    if (n == 0) break;
    int rc = ssh_channel_write(state.raw, state.pending.data(), static_cast<std::uint32_t>(n));
    // A write error drops this channel's pending data and fails all of its writers.
    if (rc == SSH_ERROR) {
      std::string why = error_text();
      for (auto& [_, p] : state.writers) p.set_value(fail(why));
      state.writers.clear();
      state.pending.clear();
      state.flushing = false;
      return;
    }
    // Nothing taken this time; the rest waits for a later flush.
    if (rc <= 0) break;
    state.pending.erase(0, static_cast<std::size_t>(rc));
    state.taken += static_cast<std::uint64_t>(rc);
  }
  state.flushing = false;
  // Resolves, in order, every writer whose last byte has now been taken.
  while (!state.writers.empty() && state.writers.front().first <= state.taken) {
    state.writers.front().second.set_value({});
    state.writers.pop_front();
  }
}

Connection::ChannelState* Connection::find(std::uint32_t id) {
  auto it = channels_.find(id);
  // Released channels count as gone, so work queued after `shut_down` skips them.
  return it == channels_.end() || !it->second->raw ? nullptr : it->second.get();
}

void Connection::shut_down() {
  end_all("the connection was closed");
  // libssh frees a session's channels when it disconnects; ours go first so
  // no pointer to a freed channel is left behind.
  for (auto& [id, state] : channels_) state->release();
  ssh_disconnect(session_.get());
}

// ---- channels -------------------------------------------------------------------

// Blocking calls run on the I/O thread: other channels' data is still
// handled meanwhile by libssh's own loop, through their callbacks.
namespace {
struct BlockingScope {
  ssh_session s;
  // For the scope's life, the session's calls wait for the server's reply.
  explicit BlockingScope(ssh_session session) : s(session) { ssh_set_blocking(s, 1); }
  ~BlockingScope() { ssh_set_blocking(s, 0); }
};
}  // namespace

Expected<std::shared_ptr<Channel>, std::string> Connection::add_channel(ssh_channel raw) {
  auto state = std::make_unique<ChannelState>();
  state->owner = this;
  // Ids come from a counter, so a closed channel's id is not handed out again while the counter
  // has not wrapped.
  state->id = next_channel_id_++;
  state->raw = raw;
  state->inbox = std::make_shared<ChannelInbox>();
  state->callbacks.userdata = state.get();
  state->callbacks.channel_data_function = on_data;
  state->callbacks.channel_eof_function = on_eof;
  state->callbacks.channel_close_function = on_close;
  state->callbacks.channel_exit_status_function = on_exit_status;
  // Called when the remote window opens; `flush` sends what was held back.
  state->callbacks.channel_write_wontblock_function = [](ssh_session, ssh_channel, uint32_t,
                                                         void* user) {
    auto* st = static_cast<ChannelState*>(user);
    st->owner->flush(*st);
    return 0;
  };
  // Fills in the struct's size field, which libssh checks.
  ssh_callbacks_init(&state->callbacks);
  ssh_set_channel_callbacks(raw, &state->callbacks);
  std::uint32_t id = state->id;
  auto inbox = state->inbox;
  // The map owns the state from here; erasing the entry releases the raw channel.
  channels_.emplace(id, std::move(state));
  // The Channel holds the connection through a shared_ptr, which keeps the connection alive for as
  // long as any channel exists.
  return std::make_shared<Channel>(Channel::Private{}, shared_from_this(), id, std::move(inbox));
}

Expected<std::shared_ptr<Channel>, std::string> Connection::open_session_channel() {
  return call<std::shared_ptr<Channel>>(
      [this]() -> Expected<std::shared_ptr<Channel>, std::string> {
        ssh_channel raw = ssh_channel_new(session_.get());
        if (!raw) return fail(error_text());
        // Opening waits for the server's answer on the I/O thread.
        BlockingScope blocking(session_.get());
        if (ssh_channel_open_session(raw) != SSH_OK) {
          std::string why = error_text();
          // The channel was never added, so it is freed here directly.
          ssh_channel_free(raw);
          return fail(why);
        }
        return add_channel(raw);
      });
}

Expected<std::shared_ptr<Channel>, std::string> Connection::open_direct_tcpip(
    const std::string& host, std::uint16_t port, const std::string& origin_host,
    std::uint16_t origin_port) {
  return call<std::shared_ptr<Channel>>(
      [=, this]() -> Expected<std::shared_ptr<Channel>, std::string> {
        ssh_channel raw = ssh_channel_new(session_.get());
        if (!raw) return fail(error_text());
        BlockingScope blocking(session_.get());
        if (ssh_channel_open_forward(raw, host.c_str(), port, origin_host.c_str(), origin_port) !=
            SSH_OK) {
          std::string why = error_text();
          ssh_channel_free(raw);
          return fail(why);
        }
        return add_channel(raw);
      });
}

void Connection::close_channel(std::uint32_t id) {
  post([this, id] {
    auto it = channels_.find(id);
    if (it == channels_.end()) return;
    // After `shut_down` or a lost connection, no close is sent; the channel is only dropped.
    if (alive_ && it->second->raw && ssh_channel_is_open(it->second->raw)) {
      ssh_channel_close(it->second->raw);
    }
    // Destroying the state fails its remaining writers and frees the raw channel.
    channels_.erase(it);
  });
}

void Connection::disconnect() {
  post([this] {
    // A second `disconnect` does nothing.
    if (!stopping_) {
      shut_down();
      stopping_ = true;
    }
  });
}

Channel::~Channel() {
  // Only queues the close; the destructor does not wait for it.
  connection_->close_channel(id_);
}

void Channel::post_write(std::string bytes) {
  // Fire-and-forget: nobody learns when these bytes are taken, or whether they are.
  if (bytes.empty()) return;
  Connection* c = connection_.get();
  std::uint32_t id = id_;
  c->post([c, id, bytes = std::move(bytes)]() mutable {
    auto* state = c->find(id);
    if (!state) return;
    state->pending += bytes;
    // `queued` counts these bytes too, so a later `write`'s mark lies past them.
    state->queued += bytes.size();
    c->flush(*state);
  });
}

Expected<void, std::string> Channel::write(std::string bytes) {
  if (bytes.empty()) return {};
  auto promise = std::make_shared<std::promise<Expected<void, std::string>>>();
  auto future = promise->get_future();
  Connection* c = connection_.get();
  std::uint32_t id = id_;
  auto taken =
      c->call<bool>([c, id, promise, bytes = std::move(bytes)]() -> Expected<bool, std::string> {
        auto* state = c->find(id);
        if (!state) return fail(std::string("the channel is closed"));
        state->pending += bytes;
        state->queued += bytes.size();
        // Resolved by `flush` once `taken` reaches this mark, or failed by a write error, the
        // connection's end or the channel's destruction.
        state->writers.emplace_back(state->queued, std::move(*promise));
        c->flush(*state);
        return true;
      });
  // The bytes never reached the queue: the connection or the channel was already gone.
  if (!taken) return fail(std::move(taken).error());
  return future.get();
}

Expected<void, std::string> Channel::request(std::function<int(ssh_channel)> op, bool blocking) {
  Connection* c = connection_.get();
  std::uint32_t id = id_;
  return c->call<void>([c, id, op = std::move(op), blocking]() -> Expected<void, std::string> {
    auto* state = c->find(id);
    if (!state) return fail(std::string("the channel is closed"));
    std::optional<BlockingScope> scope;
    if (blocking) scope.emplace(c->session_.get());
    // `find` has already ruled out a released channel, so `raw` is valid here.
    if (op(state->raw) != SSH_OK) return fail(c->error_text());
    return {};
  });
}

Expected<void, std::string> Channel::request_pty(const std::string& term, std::uint32_t cols,
                                                 std::uint32_t rows) {
  return request([term, cols, rows](ssh_channel ch) {
    return ssh_channel_request_pty_size(ch, term.c_str(), static_cast<int>(cols),
                                        static_cast<int>(rows));
  });
}

Expected<void, std::string> Channel::request_shell() {
  return request([](ssh_channel ch) { return ssh_channel_request_shell(ch); });
}

Expected<void, std::string> Channel::request_exec(const std::string& command) {
  return request(
      [command](ssh_channel ch) { return ssh_channel_request_exec(ch, command.c_str()); });
}

Expected<void, std::string> Channel::request_subsystem(const std::string& name) {
  return request(
      [name](ssh_channel ch) { return ssh_channel_request_subsystem(ch, name.c_str()); });
}

Expected<void, std::string> Channel::window_change(std::uint32_t cols, std::uint32_t rows) {
  // A window change asks for no reply, so it never waits on the network.
  return request(
      [cols, rows](ssh_channel ch) {
        return ssh_channel_change_pty_size(ch, static_cast<int>(cols), static_cast<int>(rows));
      },
      /*blocking=*/false);
}

Expected<void, std::string> Channel::send_eof() {
  Connection* c = connection_.get();
  std::uint32_t id = id_;
  return request(
      [c, id](ssh_channel ch) {
        if (auto* state = c->find(id)) c->flush(*state);  // queued data goes first
        return ssh_channel_send_eof(ch);
      },
      /*blocking=*/false);
}

}  // namespace orvane::ssh
