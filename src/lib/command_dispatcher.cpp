/*
 * Finds a command by name in a table and runs its body, either on the calling thread or on the
 * commands task pool. An exception escaping a body is fatal.
 */
#include "lib/command_dispatcher.h"

#include <exception>
#include <memory>

#include "core/fatal.h"
#include "core/task_pool.h"

namespace orvane {

namespace {

void run_body(CommandBody body, CommandCall& call) {
  try {
    body(call);
  } catch (const std::exception& e) {
    fatal("command " + call.name + " failed: " + e.what());
  }
}

}  // namespace

bool dispatch(std::span<const CommandEntry> table, CommandCall& call) {
  for (const CommandEntry& entry : table) {
    // The first entry whose name matches runs, and no other.
    if (entry.name.size() != call.name.size() || entry.name != call.name) continue;
    if (entry.kind == CommandKind::Synchronous) {
      run_body(entry.body, call);
    } else {
      // The call moves into shared ownership so it outlives this frame for the pooled task; the
      // caller's call is moved-from afterwards.
      auto owned = std::make_shared<CommandCall>(std::move(call));
      TaskPool::commands().spawn([owned, body = entry.body] { run_body(body, *owned); });
    }
    return true;
  }
  return false;
}

bool command_dispatcher(CommandCall& call) {
  return dispatch(command_table(), call);
}

void deliver_call(CommandCall call, std::span<const CommandEntry> table) {
  if (!dispatch(table, call)) {
    // Only an unknown name is answered here; a found command answers through its own body.
    call.resolver.answer(Answer::error("Command " + call.name + " not found"));
  }
}

}  // namespace orvane
