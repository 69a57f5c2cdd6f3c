// Whether a server runs the account's commands at all. A server that
// refuses a pty may still run a shell on plain pipes; but one that serves
// files alone (OpenSSH with `ForceCommand internal-sftp`) grants the shell
// only to end it at once with a message, and an account whose shell is a
// `nologin` does the same: neither has a shell to offer.
#pragma once

#include <memory>
#include <optional>

namespace orvane::ssh {

class Connection;

// Runs a command that does nothing (`true`) on a channel of its own: true
// when it exits with status 0, false when with another; nothing when the
// command is refused or no exit status comes within the connection's limit.
std::optional<bool> runs_commands(const std::shared_ptr<Connection>& connection);

}  // namespace orvane::ssh
