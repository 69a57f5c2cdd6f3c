/*
 * Binds a listener on every interface at local_port and starts an accept loop that hands each
 * accepted socket to the hub's event loop. The three lines printed before that name the listening
 * address, the local target and the network exposure; a bind failure returns before any of them is
 * printed.
 */
#include "port_forwarding/relay.h"

#include <memory>

#include "core/log.h"
#include "port_forwarding/relay_hub.h"

namespace orvane::port_forwarding {

using console::Symbol;

namespace {
constexpr console::Tag kRelay{"Remote→Local", console::Stream::Out};
}  // namespace

Result<std::unique_ptr<AcceptLoop>> run_remote_relay(std::shared_ptr<RelayHub> hub,
                                                     std::string remote_host,
                                                     std::uint16_t remote_port,
                                                     std::uint16_t local_port) {
  std::string address = "0.0.0.0:" + std::to_string(local_port);
  auto listener = bind_listener("0.0.0.0", local_port);
  if (!listener) {
    return fail(
        AppError::text("Failed to bind to " + address + ": " + listener.error().to_string() +
                       ". Note: Remote-to-local forwarding requires the remote server to accept "
                       "connections on this port."));
  }
  console::line(kRelay, Symbol::Ok, "Listening on " + address + " (accessible from remote)");
  console::line(kRelay, Symbol::Relay,
                "Forwarding to local " + remote_host + ":" + std::to_string(remote_port));
  console::line(kRelay, Symbol::Warning,
                "Note: This binds to 0.0.0.0, making it accessible from the network");
  // One shared, read-only target serves every connection, so each accepted socket only copies a
  // pointer to it.
  auto target =
      std::make_shared<const RelayTarget>(RelayTarget{std::move(remote_host), remote_port});
  // The callback holds the hub for as long as the accept loop lives, and it only queues the
  // socket, so accepting never waits on an onward connect.
  return AcceptLoop::start(
      std::move(*listener), kRelay,
      [hub = std::move(hub), target](UniqueFd client) { hub->add(std::move(client), target); });
}

}  // namespace orvane::port_forwarding
