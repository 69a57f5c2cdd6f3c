// The relay: a listener on every interface whose connections are carried to
// a host and port as seen from this machine, by plain TCP, on the relays'
// event loop (`relay_hub`).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/app_error.h"
#include "port_forwarding/accept_loop.h"
#include "port_forwarding/relay_hub.h"

namespace orvane::port_forwarding {

// Listens on 0.0.0.0:`local_port` (that is the relay's job, and it says so
// in its opening lines) and hands each connection to `hub`, which the loop
// holds; the error is "Failed to bind to …".
Result<std::unique_ptr<AcceptLoop>> run_remote_relay(std::shared_ptr<RelayHub> hub,
                                                     std::string remote_host,
                                                     std::uint16_t remote_port,
                                                     std::uint16_t local_port);

}  // namespace orvane::port_forwarding
