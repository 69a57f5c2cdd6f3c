// Whether the window loads its page again once its web process has ended
// (crashed, killed, over its memory limit). It does at once, so the user is
// back on the page within a moment; but a page that takes its process down
// as it loads would have the window start processes without end, so after
// kMost endings within kSpan the window stops and says so instead.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

namespace orvane::shell {

class PageRestarts {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMost = 3;
  static constexpr std::chrono::seconds kSpan{60};

  // The web process ended at `now`: whether to load the page again.
  bool ended(Clock::time_point now);
  // How often is too often, as the window says it: "4 times within 60 seconds".
  static std::string too_often();

 private:
  std::deque<Clock::time_point> recent_;  // the endings that led to a load, within kSpan
};

}  // namespace orvane::shell
