// Channel handles and the openings of channels, from the callers' threads.
#include <fcntl.h>
#include <libssh/libssh.h>

#include <algorithm>
#include <utility>

#include "ssh_wire/connection_io.h"
#include "ssh_wire/socket_bridge.h"

namespace orvane::ssh_wire {

// Runs only for an Opened that was never taken, since `take` clears `owner_`; the channel is then
// closed and its session place goes with it to `close_channel`.
Connection::Opened::~Opened() {
  if (owner_) owner_->close_channel(id_, std::move(slot_));
}

// `owner_` is cleared first so that this Opened's destructor leaves alone the channel now owned by
// the returned Channel. The Channel holds `connection`, which keeps the connection alive for as
// long as the handle lives.
std::shared_ptr<Channel> Connection::Opened::take(std::shared_ptr<Connection> connection) {
  owner_ = nullptr;
  return std::make_shared<Channel>(Channel::Private{}, std::move(connection), id_,
                                   std::move(inbox_), std::move(slot_));
}

// The opening runs on the I/O thread without blocking it: libssh answers
// SSH_AGAIN until the server confirms, and later loop turns ask again.
Result<std::shared_ptr<Channel>> Connection::open_channel(std::function<int(ssh_channel)> open,
                                                          std::optional<Clock::time_point> by,
                                                          std::shared_ptr<SessionSlot> slot) {
  // `submit` runs the lambda on the I/O thread and waits for the promise. The promise is set
  // either at once on failure, or later by `settle` once `drive_pending` has an answer from the
  // server.
  auto opened = submit<Opened>(
      [this, open = std::move(open), by, slot = std::move(slot)](Promise<Opened> promise) {
        UniqueChannel raw(ssh_channel_new(session_.get()));
        if (!raw) {
          promise->set_value(fail(AppError::text(error_text())));
          return;
        }
        // On success the channel is registered with `add_state`, and its id and inbox are carried
        // back in an Opened. On failure the promise carries the error, and the opener's slot logic
        // decides what happens next.
        auto settle = [this, promise, slot](Result<ssh_channel> opened) {
          if (opened) {
            ChannelState& state = add_state(*opened);
            promise->set_value(Opened(this, state.id, state.inbox, slot));
          } else {
            promise->set_value(fail(std::move(opened).error()));
          }
        };
        // The slot is marked as asked only once a raw channel exists. A failure of
        // `ssh_channel_new` therefore never counts as an opening sent to the server.
        if (slot) slot->asked();
        // The deadline is the earlier of `timeout_` from now and `by`, with no `by` meaning
        // `timeout_` alone. For example, with a `timeout_` of 10 s and `by` 3 s away, the opening
        // gives up after 3 s.
        opening_.push_back(std::make_unique<PendingOpen>(
            PendingOpen{std::move(raw), open,
                        std::min(Clock::now() + timeout_, by.value_or(Clock::time_point::max())),
                        std::move(settle), slot}));
        drive_pending();
      });
  if (!opened) return fail(std::move(opened).error());
  return opened->take(shared_from_this());
}

// `ask` may run more than once: again with the same slot after a failure the slots answer with
// AskAgain, or with a fresh slot after AnotherPlace. Capturing by reference is sound because
// `open` returns before this function does.
Result<std::shared_ptr<Channel>> Connection::open_session_channel(
    SessionHold hold, std::optional<Clock::time_point> by) {
  auto open_session = [](ssh_channel raw) { return ssh_channel_open_session(raw); };
  return slots_->open<std::shared_ptr<Channel>>(hold, by,
                                                [&](const std::shared_ptr<SessionSlot>& slot) {
                                                  return open_channel(open_session, by, slot);
                                                });
}

// Forwarding channels do not go through `slots_`, so they take no session place.
Result<std::shared_ptr<Channel>> Connection::open_direct_tcpip(const std::string& host,
                                                               std::uint16_t port,
                                                               const std::string& origin_host,
                                                               std::uint16_t origin_port) {
  return open_channel([=](ssh_channel raw) {
    return ssh_channel_open_forward(raw, host.c_str(), port, origin_host.c_str(), origin_port);
  });
}

// `closing` comes before `close_channel` so that, from here on, the slot gives its place back by
// itself once the server has let the session go.
Channel::~Channel() {
  if (slot_) slot_->closing();
  connection_->close_channel(id_, std::move(slot_));
}

// Channels opened without a slot, such as forwards, offer nothing.
void Channel::offer_place(std::function<bool()> give) {
  if (slot_) slot_->offer(std::move(give));
}

// Queues bytes without waiting and without a writer to notify. `taken_at` is set only when
// `pending` was empty, so it marks when the oldest waiting byte arrived.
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

// Blocks until the I/O thread settles the promise stored in `writers`. That promise is paired with
// the running `queued` total, which includes these bytes.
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
  // When `call` fails, the bytes were never queued and the promise was never stored, so waiting on
  // the future would never end.
  if (!taken) return fail(std::move(taken).error());
  // The I/O thread fails a writer the connection stops taking bytes from,
  // and every writer when the connection ends.
  return future.get();
}

// `opened` reports only the server's answer. `done` reports the end of the bridge, and it never
// runs when the opening failed.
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
    // The bridge never waits on the socket, so the socket must be non-blocking before any bridge
    // call reads or writes it.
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
    // The bridge is given `false` for `held` because libssh keeps none of this channel's data yet.
    // It then drains the inbox and the deferred messages and starts watching the socket.
    state.bridge->take_early(*state.inbox, state.deferred, false);
  };
  // When nothing can be posted, the connection has ended, and `opened` gets the end reason on the
  // caller's thread instead.
  bool posted = post([this, open_step = std::move(open_step), settle, opened]() mutable {
    if (!alive_) return opened(AppError::text(end_reason()));
    UniqueChannel raw(ssh_channel_new(session_.get()));
    if (!raw) return opened(AppError::text(error_text()));
    // There is no slot and no `by` here, so only `timeout_` bounds the opening.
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
  // Once a request on this channel has failed, `requests_failed` makes every later request fail at
  // once without reaching the server.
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

// The state is looked up by id inside the returned op, because the channel may be gone by the time
// the I/O thread runs it. `process_started` is set only on `SSH_OK`.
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

// This is the only request here that passes `by`; the others are bounded by `timeout_` alone.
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
        // Flushing on the I/O thread, inside the op, puts every byte written before this call
        // ahead of the EOF.
        if (auto* state = c->find(id)) c->flush(*state);  // queued data goes first
        return ssh_channel_send_eof(ch);
      },
      /*once=*/true);
}

}  // namespace orvane::ssh_wire
