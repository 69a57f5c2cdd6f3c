// Runs one shell command on an open SSH connection over a channel of its own
// and collects what it prints.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/app_error.h"

namespace orvane {

namespace ssh {
class Connection;
}

struct RemoteOutput {
  // Standard output and standard error, in the order they arrived.
  std::string text;
  // Absent when the command ended without one (killed by a signal, say).
  std::optional<int> exit_status;
};

// Waits at most `limit` for the command to end: a command that never ends
// fails instead of holding its caller. The channel is closed on every path.
Result<RemoteOutput> run_remote_command(const std::shared_ptr<ssh::Connection>& connection,
                                        const std::string& command,
                                        std::chrono::milliseconds limit);

}  // namespace orvane
