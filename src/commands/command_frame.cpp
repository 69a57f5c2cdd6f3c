/*
 * Builds argument-error text and finds the registered AppState for a call.
 */
#include "commands/command_frame.h"

namespace orvane::commands {

std::string wrap_argument_error(std::string_view key, std::string_view command,
                                std::string_view message) {
  // Key cols on ssh_resize_terminal gives "invalid args `cols` for command `ssh_resize_terminal`:
  // " plus the message.
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(message);
}

Result<std::shared_ptr<state::AppState>> state_lookup(const CommandCall& call) {
  // A call without an application handle fails like one with no registered state.
  if (call.app) {
    if (auto state = call.app->state<state::AppState>()) return state;
  }
  return fail(AppError::text("state not managed for field `state` on command `" + call.name +
                             "`. You must call `.manage()` before using this command"));
}

}  // namespace orvane::commands
