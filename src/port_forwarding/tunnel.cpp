#include "port_forwarding/tunnel.h"

#include "core/app_error.h"
#include "core/error_text.h"
#include "core/log.h"
#include "ssh_wire/ssh_connection.h"

namespace orvane::port_forwarding {

using console::Symbol;

namespace {
constexpr console::Tag kTunnel{"SSH Tunnel", console::Stream::Out};
}  // namespace

Result<std::unique_ptr<AcceptLoop>> run_local_tunnel(TunnelTarget target,
                                                     ssh_wire::SessionConnection sessions) {
  std::string address = "127.0.0.1:" + std::to_string(target.local_port);
  auto listener = bind_listener("127.0.0.1", target.local_port);
  if (!listener)
    return fail(
        AppError::text("Failed to bind to " + address + ": " + listener.error().to_string()));
  console::line(kTunnel, Symbol::Ok, "Listening on " + address);
  console::line(
      kTunnel, Symbol::Relay,
      "Forwarding through SSH to " + target.remote_host + ":" + std::to_string(target.remote_port));
  // Each connection goes straight to its session's I/O thread, which opens
  // the channel and copies: no thread of its own, and no hand-off between
  // threads on the way (each one a wake-up that a busy machine delays).
  auto shared_target = std::make_shared<const TunnelTarget>(std::move(target));
  return AcceptLoop::start(std::move(*listener), kTunnel,
                           [shared_target, sessions](UniqueFd client) {
                             tunnel_connection(std::move(client), shared_target, sessions);
                           });
}

void tunnel_connection(UniqueFd client, std::shared_ptr<const TunnelTarget> target,
                       const ssh_wire::SessionConnection& sessions) {
  // The connection is copied out of the session map: no lock of the map is
  // held while the server answers the channel opening, which has its time limit.
  std::shared_ptr<ssh_wire::Connection> connection = sessions(target->session_id);
  if (!connection) {
    console::line(
        kTunnel, Symbol::Error,
        "Failed to open SSH channel: " +
            AppError::not_found("SSH session not found: " + quote_for_error(target->session_id))
                .to_string());
    return;  // the accepted connection closes
  }
  auto opened = [target](const std::optional<AppError>& error) {
    if (error) {
      console::line(kTunnel, Symbol::Error,
                    "Failed to open SSH channel: " +
                        AppError::ssh("Failed to open channel: " + error->to_string()).to_string());
      return;
    }
    console::line(
        kTunnel, Symbol::Ok,
        "SSH channel opened to " + target->remote_host + ":" + std::to_string(target->remote_port));
  };
  auto done = [](const ssh_wire::BridgeResult& result) {
    if (result.error) {
      console::line(kTunnel, Symbol::Error, "Transfer error: " + *result.error);
    } else {
      console::line(kTunnel, Symbol::Connect,
                    "Connection closed. Transferred: " + std::to_string(result.from_socket) +
                        " bytes from client, " + std::to_string(result.from_channel) +
                        " bytes from server");
    }
  };
  connection->forward_socket(target->remote_host, target->remote_port, "127.0.0.1",
                             target->local_port, std::move(client), std::move(opened),
                             std::move(done));
}

}  // namespace orvane::port_forwarding
