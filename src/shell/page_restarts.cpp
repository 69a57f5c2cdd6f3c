/*
 * Keeps the times of recent endings and drops those older than kSpan before counting them. With
 * kMost 3, a fourth ending within 60 seconds is refused and not recorded.
 */
#include "shell/page_restarts.h"

namespace orvane::shell {

bool PageRestarts::ended(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= kSpan) recent_.pop_front();
  if (recent_.size() >= kMost) return false;
  recent_.push_back(now);
  return true;
}

std::string PageRestarts::too_often() {
  return std::to_string(kMost + 1) + " times within " + std::to_string(kSpan.count()) + " seconds";
}

}  // namespace orvane::shell
