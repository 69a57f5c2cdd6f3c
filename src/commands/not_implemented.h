// Bodies for commands whose subsystem has not been built yet: they stay in
// the table so the page gets a clear answer instead of "not found".
#pragma once

#include "commands/command_frame.h"

namespace orvane::commands {

// Answers that the command is not implemented yet.
void not_implemented(CommandCall& call);

// The same for a command that works on the open profile: without one it
// answers "No active profile" first, as the finished command will.
void not_implemented_needs_profile(CommandCall& call);

}  // namespace orvane::commands
