// A byte-count progress line on standard error, drawn only when standard
// error is a terminal (the windowed program has none, so it shows nothing).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::quorvex {

// One line of the bar: spinner, elapsed time, bar, bytes, rate and time left,
// fitted to `columns`.
std::string render_progress(std::uint64_t done, std::uint64_t total, double elapsed_seconds,
                            std::size_t columns, std::size_t tick);

class ProgressBar {
 public:
  explicit ProgressBar(std::uint64_t total);
  void advance(std::uint64_t bytes);
  // Draws the last state followed by `message` and ends the line.
  void finish(std::string_view message);

 private:
  void draw();
  bool enabled_;
  std::uint64_t total_, done_ = 0;
  std::size_t tick_ = 0;
  std::chrono::steady_clock::time_point start_, last_draw_;
};

}  // namespace orvane::quorvex
