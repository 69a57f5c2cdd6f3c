/*
 * Passes each port-forward command to the ForwardStore held in the application state, addressed by
 * server id and forward id. Only start does more: it hands the store a deferred way to reach the
 * open profile's SSH session connections, alongside the session id.
 */
#include "commands/port_forward_commands.h"

#include "port_forwarding/forward_store.h"
#include "ssh_client/ssh_manager.h"
#include "state/profile_member.h"

namespace orvane::commands {

using port_forwarding::ForwardStore;

Result<std::vector<PortForward>> port_forward_list(state::AppState& state, std::string server_id) {
  return state.forwards->list(server_id);
}

Result<PortForward> port_forward_create(state::AppState& state, std::string, std::string server_id,
                                        PortForwardInput input) {
  return state.forwards->create(server_id, input);
}

Result<void> port_forward_update(state::AppState& state, std::string server_id,
                                 std::string forward_id, PortForwardInput input) {
  return state.forwards->update(server_id, forward_id, input);
}

Result<void> port_forward_start(state::AppState& state, std::string session_id,
                                std::string server_id, std::string forward_id) {
  // A tunnel takes the open profile's sessions; a relay needs no profile.
  auto sessions = [&state]() -> Result<ssh_wire::SessionConnection> {
    // The lambda defers the profile lookup until the store calls it. A missing profile therefore
    // fails only a forward that asks for sessions, not the command itself.
    return ssh_client::session_connections(
        ORVANE_TRY(profile_member<ssh_client::SSHManager>(state)));
  };
  ForwardStore& store = *state.forwards;
  // open_by_type receives the session id and the lambda, and its result goes straight to start for
  // this server and forward.
  return store.start(server_id, forward_id, store.open_by_type(std::move(session_id), sessions));
}

Result<void> port_forward_stop(state::AppState& state, std::string server_id,
                               std::string forward_id) {
  return state.forwards->stop(server_id, forward_id);
}

Result<void> port_forward_delete(state::AppState& state, std::string server_id,
                                 std::string forward_id) {
  return state.forwards->remove(server_id, forward_id);
}

}  // namespace orvane::commands
