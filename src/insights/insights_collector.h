// Reads a remote Linux machine by running fixed shell commands over one of
// the profile's open SSH sessions. Nothing is installed remotely.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/app_error.h"
#include "insights/remote_command.h"
#include "ssh_wire/session_connection.h"

namespace orvane::insights {

// Runs one command on the machine being read; the readers take this, so
// they can be fed recorded outputs.
using CommandRunner = std::function<Result<RemoteOutput>(const std::string& command)>;

// The byte counters of one reading of the network interfaces.
struct CounterSample {
  std::uint64_t received = 0;
  std::uint64_t sent = 0;
  std::chrono::steady_clock::time_point at;
};

struct InsightsLimits {
  // Everything one insights call runs, together: a silent server costs a
  // call this once, not once for each of its commands.
  std::chrono::milliseconds call{30000};
  // A service action waits for systemd's job: starting or stopping a unit
  // may take 90 s each by default, and a restart does both.
  std::chrono::milliseconds service_action{200000};
  // What one command may print.
  std::size_t output = 16u << 20;
};

class InsightsCollector {
 public:
  explicit InsightsCollector(ssh_wire::SessionConnection connections, InsightsLimits limits = {})
      : connections_(std::move(connections)), limits_(limits) {}

  const InsightsLimits& limits() const { return limits_; }

  // The sessions' lock is held only to find the session, never while
  // the command runs, so a hung server cannot hold up other sessions.
  Expected<RemoteOutput, RemoteFailure> run(const std::string& session_id,
                                            const std::string& command,
                                            std::chrono::milliseconds limit);
  // One command on its own, within the limit of a call.
  Result<RemoteOutput> execute_command(const std::string& session_id, const std::string& command);
  // Fails when the session is not open or its connection has ended:
  // a reading then has no machine behind it.
  Result<void> check_session(const std::string& session_id);

  // Keeps this reading of a session's counters and gives the one before it.
  std::optional<CounterSample> swap_counters(const std::string& session_id, CounterSample now);

 private:
  ssh_wire::SessionConnection connections_;
  InsightsLimits limits_;
  std::mutex counters_mutex_;
  std::map<std::string, CounterSample> counters_;
};

}  // namespace orvane::insights
