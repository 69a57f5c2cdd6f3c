// How a feature that opens channels of its own on an open session's
// connection (SFTP, insights, tunnels) finds that connection without knowing
// the sessions: the command layer hands it a lookup.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace orvane::ssh_wire {

class Connection;

// The connection of the open session `session_id`; null when there is none.
using SessionConnection = std::function<std::shared_ptr<Connection>(const std::string& session_id)>;

}  // namespace orvane::ssh_wire
