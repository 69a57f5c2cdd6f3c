// The commands of one insights call, which share one time limit: a silent
// server costs the call its limit once, and the commands that run after it
// has passed fail at once.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "core/app_error.h"
#include "insights/insights_collector.h"

namespace orvane::insights {

class InsightsCall {
 public:
  InsightsCall(InsightsCollector& collector, std::string session_id,
               std::chrono::milliseconds limit);

  // Runs one command within what is left of the call's time. Once a command
  // could not be run, the later ones fail with its error without asking the
  // server. The runner may be used from several threads; it must not
  // outlive the call.
  CommandRunner runner();
  // Fails when a command could not be run on the server (its default would
  // show a reading of a machine nobody asked), or when commands ran and none
  // of them had an answer in time (a hung machine shown as an idle one).
  Result<void> answered() const;

 private:
  // The error of a command the server could not run, once one could not.
  std::optional<RemoteFailure> not_run() const;

  InsightsCollector& collector_;
  std::string session_id_;
  std::chrono::milliseconds limit_;
  std::chrono::steady_clock::time_point deadline_;
  std::atomic<int> runs_{0};
  std::atomic<int> timed_out_{0};
  mutable std::mutex mutex_;              // guards not_run_
  std::optional<RemoteFailure> not_run_;  // the first command the server could not run
};

}  // namespace orvane::insights
