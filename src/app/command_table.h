// The program's commands: every name the page may call, with its body; and
// the events it sends the page.
#pragma once

#include <span>

#include "commands/command_dispatcher.h"
#include "core/page_event.h"

namespace orvane::app {

// The program's commands in their fixed order of comparison.
std::span<const commands::CommandEntry> command_table();

// Every event the program sends the page.
std::span<const EventShape> event_table();

}  // namespace orvane::app
