// When the window loads its page again after the web process ended: after
// every ending spread over time, but not for a page that keeps ending.
#include "shell/page_restarts.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using shell::PageRestarts;

TEST(PageRestarts, LoadsAgainUntilEndingsCrowdTheLastMinute) {
  static_assert(PageRestarts::kMost == 3 && PageRestarts::kSpan == 60s);
  struct Ending {
    std::chrono::seconds at;
    bool loads_again;
  };
  const Ending endings[] = {
      {0s, true},   {10s, true},  {20s, true},  // three loads within a minute
      {30s, false}, {59s, false},               // a fourth is refused
      {60s, true},                              // the first has left the minute
      {65s, false}, {70s, true},                // and so on, one for one
  };
  PageRestarts restarts;
  const PageRestarts::Clock::time_point start{};
  for (const auto& [at, loads_again] : endings) {
    EXPECT_EQ(restarts.ended(start + at), loads_again) << "ending at " << at.count() << " s";
  }
}

}  // namespace
}  // namespace orvane
