/*
 * Paces a stream's producer: units sent count as outstanding until acknowledged and as in transit
 * until delivered, and wait_for_room blocks while either is too high. StreamGates keeps one shared
 * gate per event name, made on first open; close removes the gate and cancels it, which wakes any
 * producer waiting on it with false.
 */
#include "core/stream_gate.h"

#include <algorithm>

namespace orvane {

void StreamGate::sent(std::uint64_t units) {
  std::lock_guard lock(mutex_);
  outstanding_ += units;
  in_transit_ += units;
}

void StreamGate::delivered(std::uint64_t units) {
  {
    std::lock_guard lock(mutex_);
    // Clamped at zero, so a delivery or acknowledgement counted beyond what was sent cannot wrap
    // the unsigned counter.
    in_transit_ -= std::min(units, in_transit_);
  }
  room_.notify_all();
}

void StreamGate::acknowledged(std::uint64_t units) {
  {
    std::lock_guard lock(mutex_);
    outstanding_ -= std::min(units, outstanding_);
  }
  room_.notify_all();
}

void StreamGate::reset() {
  {
    std::lock_guard lock(mutex_);
    outstanding_ = 0;
  }
  room_.notify_all();
}

void StreamGate::cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  room_.notify_all();
}

bool StreamGate::wait_for_room() {
  std::unique_lock lock(mutex_);
  // The threshold depends on where outstanding stands on entry: with a high mark of 8 and a low of
  // 4, a producer finding 8 waits until it falls below 4, while one finding 5 goes on at once if
  // transit allows.
  const std::uint64_t mark = outstanding_ < high_ ? high_ : low_;
  room_.wait(lock,
             [&] { return cancelled_ || (outstanding_ < mark && in_transit_ < transit_limit_); });
  return !cancelled_;
}

std::uint64_t StreamGate::outstanding() const {
  std::lock_guard lock(mutex_);
  return outstanding_;
}

std::uint64_t StreamGate::in_transit() const {
  std::lock_guard lock(mutex_);
  return in_transit_;
}

std::shared_ptr<StreamGate> StreamGates::open(const std::string& event) {
  std::lock_guard lock(mutex_);
  auto& gate = gates_[event];
  if (!gate) gate = std::make_shared<StreamGate>(kHighWater, kLowWater, kTransitLimit);
  return gate;
}

std::shared_ptr<StreamGate> StreamGates::find(const std::string& event) {
  std::lock_guard lock(mutex_);
  auto it = gates_.find(event);
  return it == gates_.end() ? nullptr : it->second;
}

void StreamGates::close(const std::string& event) {
  std::shared_ptr<StreamGate> gate;
  {
    std::lock_guard lock(mutex_);
    auto it = gates_.find(event);
    if (it == gates_.end()) return;
    gate = std::move(it->second);
    gates_.erase(it);
  }
  // Cancelled after the registry lock is released; the moved-out pointer keeps the gate alive for
  // producers still holding it.
  gate->cancel();
}

void StreamGates::acknowledge(const std::string& event, std::uint64_t units) {
  std::lock_guard lock(mutex_);
  if (auto it = gates_.find(event); it != gates_.end()) it->second->acknowledged(units);
}

void StreamGates::reset(const std::string& event) {
  std::lock_guard lock(mutex_);
  if (auto it = gates_.find(event); it != gates_.end()) it->second->reset();
}

void StreamGates::reset_all() {
  std::lock_guard lock(mutex_);
  for (auto& [_, gate] : gates_) gate->reset();
}

}  // namespace orvane
