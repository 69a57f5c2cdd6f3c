// The tunnel: a loopback listener whose connections are carried through an
// open SSH session as direct TCP/IP channels, opened and copied on the
// session's I/O thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/app_error.h"
#include "core/unique_fd.h"
#include "port_forwarding/accept_loop.h"
#include "ssh_wire/session_connection.h"

namespace orvane::port_forwarding {

struct TunnelTarget {
  std::string session_id;
  std::string remote_host;
  std::uint16_t remote_port = 0;
  std::uint16_t local_port = 0;
};

// Listens on 127.0.0.1:`local_port`; the error is "Failed to bind to …".
// The session is looked up in `sessions` for each connection, so a session
// that is missing shows only when a connection arrives.
Result<std::unique_ptr<AcceptLoop>> run_local_tunnel(TunnelTarget target,
                                                     ssh_wire::SessionConnection sessions);

// Hands one accepted connection to the target's session without waiting;
// the session's I/O thread opens its channel, carries it and prints its lines.
void tunnel_connection(UniqueFd client, std::shared_ptr<const TunnelTarget> target,
                       const ssh_wire::SessionConnection& sessions);

}  // namespace orvane::port_forwarding
