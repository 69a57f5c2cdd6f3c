// The page's events of a file transfer: `transfer-progress` as the copy
// goes on, and `transfer-complete` when it succeeded.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/app_handle.h"

namespace orvane::commands {

// Turns copy progress into `transfer-progress` events, at most one per 0.1 s
// and always when the copy reaches its total.
class TransferProgress {
 public:
  TransferProgress(AppHandle app, std::string transfer_id)
      : app_(std::move(app)), transfer_id_(std::move(transfer_id)) {}
  void operator()(std::uint64_t bytes, std::uint64_t total);

 private:
  AppHandle app_;
  std::string transfer_id_;
  std::chrono::steady_clock::time_point last_time_ = std::chrono::steady_clock::now();
  std::uint64_t last_bytes_ = 0;
};

void transfer_complete(const App& app, const std::string& transfer_id);

std::string format_speed(std::uint64_t bytes_per_second);
std::uint32_t progress_percent(std::uint64_t bytes, std::uint64_t total);

}  // namespace orvane::commands
