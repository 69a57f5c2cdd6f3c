/*
 * Forwards each local shell command to the local shell manager held in the application state,
 * passing the session id and arguments unchanged. Stop returns nothing to report, so the stop
 * command always answers success.
 */
#include "commands/local_shell_commands.h"

#include "local_shell/local_shell_manager.h"

namespace orvane::commands {

Result<std::string> local_shell_start(const AppHandle& app, state::AppState& state) {
  return state.local_shell->start(*app);
}

Result<void> local_shell_input(std::string session_id, std::string data, state::AppState& state) {
  return state.local_shell->input(session_id, data);
}

Result<void> local_shell_resize(std::string session_id, std::uint16_t cols, std::uint16_t rows,
                                state::AppState& state) {
  return state.local_shell->resize(session_id, cols, rows);
}

Result<void> local_shell_stop(std::string session_id, state::AppState& state) {
  state.local_shell->stop(session_id);
  return {};
}

}  // namespace orvane::commands
