/*
 * Passes a channel's incoming messages from the I/O thread to one consumer under a single mutex:
 * the push methods enqueue, and `next`, `next_data` and `next_for` wait on `ready_` and dequeue
 * through `take`. `bytes_` counts unread data for flow control. Reaching `kHighWater` sets
 * `refused_`, and `take` runs `on_room_` once the count falls below `kLowWater`. After a close or
 * an end, anything pushed is dropped and `take` keeps answering `ChannelEnded`.
 */
#include "ssh_wire/channel_inbox.h"

#include <utility>

namespace orvane::ssh_wire {

void ChannelInbox::push(ChannelMessage m) {
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = std::holds_alternative<ChannelClose>(m) || std::holds_alternative<ChannelEnded>(m);
    peer_done_ = peer_done_ || finished_ || std::holds_alternative<ChannelEof>(m);
    // `others_` lets `next_data` wake for a control message however few bytes are unread.
    if (!std::holds_alternative<ChannelData>(m)) ++others_;
    messages_.push_back(std::move(m));
  }
  ready_.notify_all();
}

bool ChannelInbox::offer_data(std::string_view bytes, bool extended) {
  {
    std::lock_guard lock(mutex_);
    // Refusal applies only before the end; after it, the data passes to `push_data`, which drops
    // it and reports room.
    if (bytes_ >= kHighWater && !finished_) {
      refused_ = true;
      return false;
    }
  }
  push_data(std::string(bytes), extended);
  return true;
}

bool ChannelInbox::push_data(std::string bytes, bool extended) {
  bool room, wake;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return true;
    bytes_ += bytes.size();
    auto* last = messages_.empty() ? nullptr : std::get_if<ChannelData>(&messages_.back());
    // Join example: a 100-byte unread piece on the same stream plus a new 10-byte piece gives one
    // 110-byte message. A 5000-byte piece is never joined, and no join grows a piece past 64 KiB.
    if (last && last->extended == extended && bytes.size() < kJoinBelow &&
        last->bytes.size() + bytes.size() <= kJoinUpTo) {
      last->bytes += bytes;
    } else {
      messages_.push_back(ChannelData{std::move(bytes), extended});
    }
    // The data is kept even when it reaches the mark; the false return only tells the caller to
    // stop taking more.
    room = bytes_ < kHighWater;
    if (!room) refused_ = true;
    // `wanted_` is 0 unless a consumer waits in `next_data`, so pushes for `next` and `next_for`
    // waiters always notify.
    wake = bytes_ >= wanted_;
  }
  if (wake) ready_.notify_all();
  return room;
}

void ChannelInbox::on_room(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  on_room_ = std::move(fn);
}

std::optional<ChannelMessage> ChannelInbox::take(std::unique_lock<std::mutex>& lock) {
  if (messages_.empty()) {
    // The end message is answered without being dequeued, so every later call gets `ChannelEnded`
    // too.
    if (finished_) return ChannelEnded{};
    return std::nullopt;
  }
  auto m = std::move(messages_.front());
  messages_.pop_front();
  if (!std::holds_alternative<ChannelData>(m)) --others_;
  if (auto* data = std::get_if<ChannelData>(&m)) {
    bytes_ -= data->bytes.size();
    // `refused_` is cleared so the callback runs once per refusal. It runs on a copy after
    // unlocking, so it can post work without holding the inbox's mutex, and the caller's lock is
    // left unlocked.
    if (refused_ && bytes_ < kLowWater && on_room_) {
      refused_ = false;
      auto fn = on_room_;
      lock.unlock();
      fn();
    }
  }
  return m;
}

void ChannelInbox::notify() {
  { std::lock_guard lock(mutex_); }
  ready_.notify_all();
}

bool ChannelInbox::peer_done() const {
  std::lock_guard lock(mutex_);
  return peer_done_;
}

std::optional<ChannelMessage> ChannelInbox::next(const std::function<bool()>& wake) {
  std::unique_lock lock(mutex_);
  // When `wake` fires with the queue empty and the channel not finished, `take` answers nothing;
  // queued messages are still returned first.
  ready_.wait(lock, [&] { return !messages_.empty() || finished_ || (wake && wake()); });
  return take(lock);
}

std::optional<ChannelMessage> ChannelInbox::next_data(
    std::size_t at_least, std::optional<std::chrono::steady_clock::time_point> by) {
  std::unique_lock lock(mutex_);
  auto ready = [&] {
    // For example, with `at_least` 16384 and 10000 bytes unread, the consumer waits unless a
    // control message or the end is queued.
    return finished_ || others_ > 0 || (!messages_.empty() && bytes_ >= at_least);
  };
  if (!ready()) {
    wanted_ = at_least;
    bool in_time = true;
    if (by) {
      in_time = ready_.wait_until(lock, *by, ready);
    } else {
      ready_.wait(lock, ready);
    }
    wanted_ = 0;
    if (!in_time) return std::nullopt;
  }
  return take(lock);
}

std::optional<ChannelMessage> ChannelInbox::next_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // On timeout with nothing queued, `take` answers nothing.
  ready_.wait_for(lock, timeout, [&] { return !messages_.empty() || finished_; });
  return take(lock);
}

}  // namespace orvane::ssh_wire
