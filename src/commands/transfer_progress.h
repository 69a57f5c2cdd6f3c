// The page's events of a file transfer: `transfer-progress` as the copy
// goes on, and `transfer-complete` when it succeeded.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/app_handle.h"
#include "core/page_event.h"

namespace orvane::commands {

// Written with its keys in byte order, as the page has always received them.
struct TransferProgressPayload {
  std::uint64_t bytes_transferred = 0;
  std::uint32_t progress = 0;  // whole percent
  std::string speed;           // such as "512 B/s" or "1.25 MB/s"
  std::uint64_t total_bytes = 0;
  std::string transfer_id;
};
ORVANE_RECORD(TransferProgressPayload,
              field("bytes_transferred", &TransferProgressPayload::bytes_transferred),
              field("progress", &TransferProgressPayload::progress),
              field("speed", &TransferProgressPayload::speed),
              field("total_bytes", &TransferProgressPayload::total_bytes),
              field("transfer_id", &TransferProgressPayload::transfer_id))

struct TransferCompletePayload {
  std::string transfer_id;
};
ORVANE_RECORD(TransferCompletePayload, field("transfer_id", &TransferCompletePayload::transfer_id))

inline constexpr PageEvent<TransferProgressPayload> kTransferProgress{"transfer-progress"};
inline constexpr PageEvent<TransferCompletePayload> kTransferComplete{"transfer-complete"};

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
