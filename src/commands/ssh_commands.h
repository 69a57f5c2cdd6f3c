#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app_state/app_state.h"

namespace orvane::commands {

Result<std::string> ssh_connect(std::string server_id, const AppHandle& app, AppState& state);
Result<void> ssh_send_input(std::string session_id, std::vector<std::uint8_t> data,
                            AppState& state);
Result<void> ssh_resize_terminal(std::string session_id, std::uint32_t cols, std::uint32_t rows,
                                 AppState& state);
Result<void> ssh_disconnect(std::string session_id, AppState& state);

}  // namespace orvane::commands
