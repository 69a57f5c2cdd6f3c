// Hands pieces from the reading thread to the sealing one. Bounded, so
// memory stays a few pieces whatever the file sizes.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "containers/content_reader.h"

namespace orvane::quorvex {

class PieceQueue {
 public:
  // Next piece, nothing at the end of the content, or the reader's failure.
  using Item = ContainerResult<std::optional<Piece>>;

  explicit PieceQueue(std::size_t capacity) : capacity_(capacity) {}

  // Waits for room; false once the consumer has gone.
  bool push(Item item) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return items_.size() < capacity_ || closed_; });
    if (closed_) return false;
    items_.push_back(std::move(item));
    ready_.notify_one();
    return true;
  }
  Item pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !items_.empty(); });
    Item item = std::move(items_.front());
    items_.pop_front();
    room_.notify_one();
    return item;
  }
  // The consumer stops: a waiting producer returns.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    room_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable room_, ready_;
  std::deque<Item> items_;
  std::size_t capacity_;
  bool closed_ = false;
};

}  // namespace orvane::quorvex
