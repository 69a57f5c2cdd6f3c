// Gathers items into batches for a hand-off between threads: each hand-off
// costs a wake-up, which for small files would come once a file. A batch
// holds at least one item and stops once it holds `budget` bytes, each item
// counting a little beyond its own so that empty ones too make bounded
// batches; a failure
// or the end met after some items is given by the following call, so the
// consumer meets items, failures and the end in the order they came.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "quorvex/container_error.h"

namespace orvane::quorvex {

template <typename T>
class Batches {
 public:
  using Item = ContainerResult<std::optional<T>>;
  using Batch = ContainerResult<std::optional<std::vector<T>>>;

  Batches(std::function<Item()> next, std::function<std::size_t(const T&)> size_of,
          std::size_t budget)
      : next_(std::move(next)), size_of_(std::move(size_of)), budget_(budget) {}

  Batch next() {
    std::vector<T> batch;
    std::size_t bytes = 0;
    while (bytes < budget_) {
      Item item = held_ ? std::move(*std::exchange(held_, std::nullopt)) : next_();
      if (!item || !item->has_value()) {
        if (!batch.empty()) {
          held_.emplace(std::move(item));
          break;
        }
        if (!item) return fail(std::move(item).error());
        return std::optional<std::vector<T>>();
      }
      bytes += size_of_(**item) + kItemOverhead;
      batch.push_back(std::move(**item));
    }
    return std::optional<std::vector<T>>(std::move(batch));
  }

 private:
  static constexpr std::size_t kItemOverhead = 64;
  std::function<Item()> next_;
  std::function<std::size_t(const T&)> size_of_;
  const std::size_t budget_;
  std::optional<Item> held_;
};

}  // namespace orvane::quorvex
