// What the connection's sources share of its I/O thread (this module's own,
// not for other modules): the openings that wait for the server and the way
// a caller's thread hands work to the thread and waits for it.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "core/connection_end.h"
#include "ssh_wire/channel_state.h"
#include "ssh_wire/ssh_connection.h"

namespace orvane::ssh_wire {

struct ChannelDeleter {
  void operator()(RawChannel c) const;
};
using UniqueChannel = std::unique_ptr<::ssh_channel_struct, ChannelDeleter>;

struct Connection::PendingOpen {
  UniqueChannel raw;
  std::function<int(RawChannel)> step;
  Clock::time_point deadline;
  // Takes the opened channel, or the reason it did not open.
  std::function<void(Result<RawChannel>)> settle;
  // A session channel's place, told the server's answer.
  std::shared_ptr<SessionSlot> slot;
};

// Beyond the I/O thread's own deadlines: a caller's wait never outlasts them by much.
inline constexpr auto kGrace = std::chrono::seconds(5);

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

}  // namespace orvane::ssh_wire
