// The port-forward commands, over the application's `ForwardStore`. All but the
// start run inline in the dispatcher; their errors are plain texts.
#pragma once

#include <string>
#include <vector>

#include "core/app_error.h"
#include "port_forwarding/port_forward.h"
#include "state/app_state.h"

namespace orvane::commands {

using port_forwarding::PortForward;
using port_forwarding::PortForwardInput;

Result<std::vector<PortForward>> port_forward_list(state::AppState& state, std::string server_id);
// `session_id` is required by the page's contract and not used.
Result<PortForward> port_forward_create(state::AppState& state, std::string session_id,
                                        std::string server_id, PortForwardInput input);
Result<void> port_forward_update(state::AppState& state, std::string server_id,
                                 std::string forward_id, PortForwardInput input);
Result<void> port_forward_start(state::AppState& state, std::string session_id,
                                std::string server_id, std::string forward_id);
Result<void> port_forward_stop(state::AppState& state, std::string server_id,
                               std::string forward_id);
Result<void> port_forward_delete(state::AppState& state, std::string server_id,
                                 std::string forward_id);

}  // namespace orvane::commands
