#include "commands/transfer_progress.h"

#include <algorithm>
#include <cstdio>

#include "core/json_io.h"

namespace orvane::commands {

// Picks the unit in steps of 1024: for example, 1023 gives "1023 B/s" and 1536 gives "1.50 KB/s".
std::string format_speed(std::uint64_t v) {
  char buf[64];
  if (v < 1024) {
    std::snprintf(buf, sizeof buf, "%llu B/s", static_cast<unsigned long long>(v));
  } else if (v < 1048576) {
    std::snprintf(buf, sizeof buf, "%.2f KB/s", static_cast<double>(v) / 1024.0);
  } else if (v < 1073741824) {
    std::snprintf(buf, sizeof buf, "%.2f MB/s", static_cast<double>(v) / 1048576.0);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f GB/s", static_cast<double>(v) / 1073741824.0);
  }
  return buf;
}

std::uint32_t progress_percent(std::uint64_t bytes, std::uint64_t total) {
  if (total == 0) return 0;
  // For example, 512 of 2048 bytes gives 25; the clamp keeps bytes past the total, or a huge
  // ratio, within uint32.
  double p = static_cast<double>(bytes) / static_cast<double>(total) * 100.0;
  p = std::clamp(p, 0.0, 4294967295.0);
  return static_cast<std::uint32_t>(p);
}

void TransferProgress::operator()(std::uint64_t bytes, std::uint64_t total) {
  auto now = std::chrono::steady_clock::now();
  double elapsed = std::chrono::duration<double>(now - last_time_).count();
  // A call that reaches the total is always sent, even within 0.1 s; elapsed counts from the last
  // event sent, not from the last call.
  if (bytes != total && elapsed < 0.1) return;
  std::uint64_t speed = 0;
  if (elapsed > 0) {
    // Bytes that go backwards count as zero speed instead of wrapping around.
    double delta = bytes > last_bytes_ ? static_cast<double>(bytes - last_bytes_) : 0.0;
    double per_second = delta / elapsed;
    speed =
        per_second >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(per_second);
  }
  (void)emit_event(
      *app_, kTransferProgress,
      {bytes, progress_percent(bytes, total), format_speed(speed), total, transfer_id_});
  // Updated only after an event is sent, so skipped calls add into the next event's delta and
  // time.
  last_time_ = now;
  last_bytes_ = bytes;
}

void transfer_complete(const App& app, const std::string& transfer_id) {
  (void)emit_event(app, kTransferComplete, {transfer_id});
}

}  // namespace orvane::commands
