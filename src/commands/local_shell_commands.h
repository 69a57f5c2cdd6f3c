/*
 * Declares the four local shell commands. Each takes the application state whose local shell
 * manager does the work; only start also needs the application handle.
 */
#pragma once

#include <cstdint>
#include <string>

#include "state/app_state.h"

namespace orvane::commands {

Result<std::string> local_shell_start(const AppHandle& app, state::AppState& state);
Result<void> local_shell_input(std::string session_id, std::string data, state::AppState& state);
Result<void> local_shell_resize(std::string session_id, std::uint16_t cols, std::uint16_t rows,
                                state::AppState& state);
Result<void> local_shell_stop(std::string session_id, state::AppState& state);

}  // namespace orvane::commands
