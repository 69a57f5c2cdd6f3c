// Runs one shell command on an open SSH connection over a channel of its own
// and collects what it prints.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "core/app_error.h"

namespace orvane::ssh_wire {
class Connection;
}

namespace orvane::insights {

struct RemoteOutput {
  // Standard output and standard error, in the order they arrived.
  std::string text;
  // Absent when the command ended without one (killed by a signal, say).
  std::optional<int> exit_status;
};

struct RemoteFailure {
  AppError error;
  // The server did not answer in time: the command had not ended at its
  // limit, or the channel's opening or request met a limit first.
  bool timed_out = false;
  // The command ran on the server and failed there (its time limit, its
  // output). False when the server could not run it: no session, a channel
  // or request refused or unanswered, the connection lost on the way. Only a
  // command that ran may leave a reading's default in its place.
  bool ran = false;
};

// Waits at most `limit` for the command to end, and fails as soon as it has
// printed more than `max_output` bytes. The channel is closed on every path.
// Closing an exec channel without a terminal does not end its command on an
// OpenSSH server, so the command runs under the server's `timeout` (through
// `sh`), which kills its process group a little after this side gave up.
Expected<RemoteOutput, RemoteFailure> run_remote_command(
    const std::shared_ptr<ssh_wire::Connection>& connection, const std::string& command,
    std::chrono::milliseconds limit, std::size_t max_output);

}  // namespace orvane::insights
