// What the I/O thread keeps of each channel (this module's own, not for
// other modules): the bytes waiting for the remote window, the writers and
// requests waiting for the server, and where incoming data goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_queue.h"
#include "ssh_wire/ssh_connection.h"

struct ssh_channel_callbacks_struct;

namespace orvane::ssh_wire {

class SocketBridge;

using Clock = std::chrono::steady_clock;

// A request on a channel that waits for the server's reply.
struct PendingRequest {
  std::function<int(RawChannel)> step;
  bool once = false;
  Clock::time_point deadline;
  std::shared_ptr<std::promise<Result<void>>> promise;
};

struct Connection::ChannelState {
  Connection* owner = nullptr;
  std::uint32_t id = 0;
  RawChannel raw = nullptr;
  std::shared_ptr<ChannelInbox> inbox;
  // libssh's callbacks, each given this state; libssh keeps their address.
  std::unique_ptr<ssh_channel_callbacks_struct> callbacks;
  ByteQueue pending;         // bytes not yet taken by the connection
  std::uint64_t queued = 0;  // bytes ever queued
  std::uint64_t taken = 0;   // bytes ever taken
  std::deque<std::pair<std::uint64_t, std::promise<Result<void>>>> writers;
  Clock::time_point taken_at;  // when the connection last took bytes, or was given some
  bool flushing = false;
  // One request at a time: libssh keeps a single reply state per channel.
  std::deque<PendingRequest> requests;
  std::optional<std::string> requests_failed;  // a request's reply never came
  // The inbox is full: libssh keeps the channel's data (its window closes),
  // and what came after that data waits here so the order stays.
  bool paused = false;
  std::vector<ChannelMessage> deferred;
  // Why writing to the channel failed, once it has.
  std::optional<std::string> write_error;
  // Set when the channel carries a local socket's bytes instead of feeding
  // its inbox.
  std::unique_ptr<SocketBridge> bridge;
  // The server granted an exec, shell or subsystem, and has reported (or
  // not yet) the end of its process: it counts the session until then.
  bool process_started = false;
  bool process_ended = false;
  // Closed by us before that report: the state stays to hear it, holding
  // the session's place.
  std::optional<Clock::time_point> lingering;
  std::shared_ptr<SessionSlot> slot;

  // Channel data counts as use of the connection; keep-alive answers do not.
  void touch() { owner->active_at_ = Clock::now(); }

  ChannelState();
  ~ChannelState();

  void fail_all(const std::string& why) {
    for (auto& [_, p] : writers) p.set_value(fail(AppError::text(why)));
    writers.clear();
    pending.clear();
    for (auto& r : requests) r.promise->set_value(fail(AppError::text(why)));
    requests.clear();
  }

  // libssh may keep a closed channel until the peer confirms the close and
  // still call its callbacks: they go before the channel is let go.
  void release();
};

}  // namespace orvane::ssh_wire
