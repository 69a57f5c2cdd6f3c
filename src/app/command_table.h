// The program's commands: every name the page may call, with its body.
#pragma once

#include <span>

#include "commands/command_dispatcher.h"

namespace orvane::app {

// The program's commands in their fixed order of comparison.
std::span<const commands::CommandEntry> command_table();

}  // namespace orvane::app
