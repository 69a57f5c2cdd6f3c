// The connection's I/O thread: its loop, the work other threads queue for
// it, the openings and requests that wait for the server, the keep-alive,
// channels' closes and the connection's end.
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <iterator>
#include <utility>

#include "ssh_wire/connection_io.h"
#include "ssh_wire/socket_bridge.h"

namespace orvane::ssh_wire {

namespace {
constexpr int kPollMs = 250;
}  // namespace

void ChannelDeleter::operator()(ssh_channel c) const {
  ssh_channel_free(c);
}

struct Connection::Counters {
  ssh_counter_struct sent{}, received{};
};

Connection::Connection(Private) : counters_(std::make_unique<Counters>()) {}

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
  std::string reason;
  {
    std::lock_guard lock(queue_mutex_);
    alive_ = false;
    if (end_reason_.empty()) end_reason_ = why;
    reason = end_reason_;
  }
  auto openings = std::move(opening_);
  opening_.clear();
  for (auto& open : openings) open->settle(fail(AppError::text(why)));
  unsynced_.clear();
  syncing_.clear();
  slots_->end(std::move(reason));
  for (auto& [id, state] : channels_) {
    state->fail_all(why);
    state->inbox->push(ChannelEnded{});
    if (state->bridge) state->bridge->end(why);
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

void Connection::shut_down(const std::string& why) {
  end_all(why);
  // libssh frees a session's channels when it disconnects; ours go first so
  // no pointer to a freed channel is left behind.
  for (auto& [id, state] : channels_) state->release();
  ssh_disconnect(session_.get());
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

}  // namespace orvane::ssh_wire
