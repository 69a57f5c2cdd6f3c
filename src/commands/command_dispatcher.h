// Routes the page's named commands to their bodies: a few quick ones run to
// completion on the calling thread, every other one as a task on the command pool.
#pragma once

#include <span>
#include <string_view>

#include "commands/command_frame.h"

namespace orvane::commands {

enum class CommandKind { Task, Synchronous };

using CommandBody = void (*)(CommandCall&);

struct CommandEntry {
  constexpr CommandEntry(std::string_view name, CommandKind kind, CommandBody body,
                         const CommandShape* shape = nullptr)
      : name(name), kind(kind), body(body), shape(shape) {}

  std::string_view name;
  CommandKind kind;
  CommandBody body;
  // The keys and types the body reads; null when it reads its arguments itself.
  const CommandShape* shape;
};

// An entry whose body runs in the command frame, with the shape it shows the page.
template <auto Body, Key... Keys>
constexpr CommandEntry command_entry(std::string_view name, CommandKind kind) {
  return {name, kind, &command<Body, Keys...>, &command_shape<Body, Keys...>};
}

// Finds the call's command in `table` (exact, case-sensitive). A found call is
// taken over and answered by its body, now or later; an unknown one is left
// untouched and false is returned.
bool dispatch(std::span<const CommandEntry> table, CommandCall& call);

// Whether `name` is a command the dispatcher runs as a task: delivering its
// call only queues it, which any thread may do.
bool runs_as_task(std::span<const CommandEntry> table, std::string_view name);

// The shell's delivery of one call: the dispatcher, and for a name it does
// not know the rejection "Command {} not found".
void deliver_call(CommandCall call, std::span<const CommandEntry> table);

}  // namespace orvane::commands
