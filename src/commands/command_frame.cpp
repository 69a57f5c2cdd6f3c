#include "commands/command_frame.h"

namespace orvane {

std::string wrap_argument_error(std::string_view key, std::string_view command,
                                std::string_view message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(message);
}

Expected<std::shared_ptr<AppState>, std::string> state_lookup(const CommandCall& call) {
  if (call.app) {
    if (auto state = call.app->state<AppState>()) return state;
  }
  return fail("state not managed for field `state` on command `" + call.name +
              "`. You must call `.manage()` before using this command");
}

}  // namespace orvane
