// The commands of one insights call, which share one time limit: a silent
// server costs the call its limit once, and the commands that run after it
// has passed fail at once.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "core/app_error.h"
#include "insights/insights_collector.h"

namespace orvane::insights {

class InsightsCall {
 public:
  InsightsCall(InsightsCollector& collector, std::string session_id,
               std::chrono::milliseconds limit);

  // Runs one command within what is left of the call's time. The runner may
  // be used from several threads; it must not outlive the call.
  CommandRunner runner();
  // Fails when commands ran and none of them had an answer in time, so the
  // call's defaults would show a hung machine as an idle one.
  Result<void> answered() const;

 private:
  InsightsCollector& collector_;
  std::string session_id_;
  std::chrono::milliseconds limit_;
  std::chrono::steady_clock::time_point deadline_;
  std::atomic<int> runs_{0};
  std::atomic<int> timed_out_{0};
};

}  // namespace orvane::insights
