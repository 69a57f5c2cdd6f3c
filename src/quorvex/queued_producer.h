// Runs a producer on its own thread, a bounded number of items ahead of the
// consumer, so reading overlaps the work on what was read while memory
// stays a few items. The producer ends at its first failure or at the end
// (an empty item); dropping the consumer side stops and joins it.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "quorvex/container_error.h"

namespace orvane::quorvex {

template <typename T>
class QueuedProducer {
 public:
  using Item = ContainerResult<std::optional<T>>;

  QueuedProducer(std::function<Item()> produce, std::size_t capacity)
      : produce_(std::move(produce)), capacity_(capacity), thread_([this] { run(); }) {}
  QueuedProducer(const QueuedProducer&) = delete;
  QueuedProducer& operator=(const QueuedProducer&) = delete;
  ~QueuedProducer() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      room_.notify_all();
    }
    thread_.join();
  }

  // The next item, in order; waits for the producer.
  Item next() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !items_.empty(); });
    Item item = std::move(items_.front());
    items_.pop_front();
    room_.notify_one();
    return item;
  }

 private:
  void run() {
    for (;;) {
      Item item = [&]() -> Item {
        try {
          return produce_();
        } catch (const std::exception& e) {
          return fail(ContainerError::other(e.what()));
        }
      }();
      const bool more = item && item->has_value();
      std::unique_lock lock(mutex_);
      room_.wait(lock, [&] { return items_.size() < capacity_ || closed_; });
      if (closed_) return;
      items_.push_back(std::move(item));
      ready_.notify_one();
      if (!more) return;
    }
  }

  std::function<Item()> produce_;
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable room_, ready_;
  std::deque<Item> items_;
  bool closed_ = false;
  std::thread thread_;  // last: starts once everything it uses exists
};

}  // namespace orvane::quorvex
