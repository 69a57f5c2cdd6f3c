/*
 * Declares the SSH commands: connect returns a new session id, and send, resize and disconnect act
 * on that id through an SSHManager; only connect takes the whole AppState.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "state/profile_member.h"

namespace orvane::commands {

Result<std::string> ssh_connect(std::string server_id, const AppHandle& app,
                                state::AppState& state);
Result<void> ssh_send_input(std::string session_id, std::vector<std::uint8_t> data,
                            ssh_client::SSHManager& ssh);
Result<void> ssh_resize_terminal(std::string session_id, std::uint32_t cols, std::uint32_t rows,
                                 ssh_client::SSHManager& ssh);
Result<void> ssh_disconnect(std::string session_id, ssh_client::SSHManager& ssh);

}  // namespace orvane::commands
