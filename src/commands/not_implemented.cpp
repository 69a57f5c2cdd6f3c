/*
 * Answers placeholder commands with an error naming the command. The profile variant first looks
 * up the state and requires an open profile, and answers with that failure instead when either is
 * missing.
 */
#include "commands/not_implemented.h"

namespace orvane::commands {

void not_implemented(CommandCall& call) {
  call.resolver.answer(Answer::error("Command " + call.name + " is not implemented yet"));
}

void not_implemented_needs_profile(CommandCall& call) {
  auto state = state_lookup(call);
  if (!state) {
    call.resolver.answer(Answer::error(state.error()));
    return;
  }
  if (auto open = require_open_profile(**state); !open) {
    call.resolver.answer(Answer::error(map_error_text(open.error())));
    return;
  }
  not_implemented(call);
}

}  // namespace orvane::commands
