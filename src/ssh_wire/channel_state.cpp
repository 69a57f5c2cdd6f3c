// What the I/O thread keeps of each channel: libssh's callbacks into it,
// the writes that wait for the remote window and the data an inbox refused.
#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <algorithm>
#include <string>

#include "ssh_wire/connection_io.h"
#include "ssh_wire/socket_bridge.h"

namespace orvane::ssh_wire {

Connection::ChannelState::ChannelState() = default;

// Outstanding writers are failed before the channel is released, and `release` removes libssh's
// callbacks before freeing the channel, so none can reach this state after it is gone.
Connection::ChannelState::~ChannelState() {
  fail_all("the channel is closed");
  release();
}

void Connection::ChannelState::release() {
  // Nulling `raw` makes a second call do nothing, and `find` then skips this state.
  if (!raw) return;
  ssh_remove_channel_callbacks(raw, callbacks.get());
  ssh_channel_free(raw);
  raw = nullptr;
}

namespace {

// Returning 0 leaves the data in libssh's buffer, which keeps the channel's
// window from growing: the server stops sending until it is taken.
int on_data(ssh_session, ssh_channel, void* data, uint32_t len, int is_stderr, void* user) {
  auto* state = static_cast<Connection::ChannelState*>(user);
  state->touch();
  // A bridged channel bypasses the inbox: the bridge's return value tells libssh how much it took.
  if (state->bridge) {
    return state->bridge->on_data(static_cast<const char*>(data), len, is_stderr != 0);
  }
  // Once paused, data is left in libssh even when the inbox has room again, until `resume` drains
  // it, so bytes cannot overtake those already left behind.
  if (state->paused || !state->inbox->offer_data(
                           std::string_view(static_cast<const char*>(data), len), is_stderr != 0)) {
    state->paused = true;
    return 0;
  }
  return static_cast<int>(len);
}

// A bridge receives only EOF and close; other messages are dropped. While paused, control messages
// are deferred so they cannot arrive ahead of data still held in libssh.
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

// Writes go in chunks of at most min(pending, window, 32768), re-reading the window each time;
// e.g. 100000 bytes pending with a 40000-byte window sends 32768 bytes first.
void Connection::flush(ChannelState& state) {
  // libssh may report a wider window from inside a write; no nested flush.
  if (state.flushing || !state.raw) return;
  state.flushing = true;
  while (!state.pending.empty()) {
    std::uint32_t window = ssh_channel_window_size(state.raw);
    std::size_t n = std::min<std::size_t>({state.pending.size(), window, 32768});
    if (n == 0) break;
    int rc = ssh_channel_write(state.raw, state.pending.data(), static_cast<std::uint32_t>(n));
    // A write error fails every waiting writer with the same text, drops everything pending and
    // records it in `write_error`.
    if (rc == SSH_ERROR) {
      std::string why = error_text();
      state.write_error = why;
      for (auto& [_, p] : state.writers) p.set_value(fail(AppError::text(why)));
      state.writers.clear();
      state.pending.clear();
      state.flushing = false;
      return;
    }
    // Nothing accepted: stop and wait for libssh's write-won't-block callback to flush again.
    if (rc <= 0) break;
    state.pending.consume(static_cast<std::size_t>(rc));
    state.taken += static_cast<std::uint64_t>(rc);
    state.taken_at = Clock::now();
  }
  state.flushing = false;
  // Writers wait in order on the total byte count that must be taken; one waiting at 5000 is
  // resolved once `taken` reaches 6000.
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

// Runs through `post` after the inbox makes room. It drains standard output, then standard error,
// from libssh into the inbox; deferred control messages are queued only after both are empty,
// keeping them after their data.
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
      // A callback during the read may have paused the channel again; the remaining data stays in
      // libssh until the next `resume`.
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

// Unknown ids and channels already released both answer null.
Connection::ChannelState* Connection::find(std::uint32_t id) {
  auto it = channels_.find(id);
  return it == channels_.end() || !it->second->raw ? nullptr : it->second.get();
}

// The callbacks struct lives on the heap and is owned by the state, so the address libssh holds
// stays fixed when the state's pointer moves into the map.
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
  // A wider remote window triggers `flush`, which sends pending writes.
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
  // The inbox holds only a weak reference, so its callback does not keep the connection alive;
  // once the connection is gone, a freed inbox resumes nothing.
  inbox->on_room([weak, id] {
    if (auto c = weak.lock()) c->post([c = c.get(), id] { c->resume(id); });
  });
  return *channels_.emplace(id, std::move(state)).first->second;
}

}  // namespace orvane::ssh_wire
