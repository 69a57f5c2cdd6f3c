#include "commands/command_dispatcher.h"

#include <memory>

#include "core/caught.h"
#include "core/log.h"
#include "core/task_pool.h"

namespace orvane::commands {

namespace {

// A body that throws (out of memory, most likely) fails its own call; the
// rest of the program goes on. Bodies hold their resources in owners, so
// unwinding leaves nothing half-done behind.
void run_body(CommandBody body, CommandCall& call) {
  auto why = run_caught([&] { body(call); });
  if (!why) return;
  console::plain(console::Stream::Err, "Command " + call.name + " failed: " + *why);
  call.resolver.answer(Answer::error("Command " + call.name + " failed: " + *why));
}

}  // namespace

bool dispatch(std::span<const CommandEntry> table, CommandCall& call) {
  for (const CommandEntry& entry : table) {
    if (entry.name.size() != call.name.size() || entry.name != call.name) continue;
    if (entry.kind == CommandKind::Synchronous) {
      run_body(entry.body, call);
    } else {
      auto owned = std::make_shared<CommandCall>(std::move(call));
      if (!owned->app->tasks().spawn([owned, body = entry.body] { run_body(body, *owned); })) {
        const std::string why = "Command " + owned->name + " failed: no thread could be started";
        console::plain(console::Stream::Err, why);
        owned->resolver.answer(Answer::error(why));
      }
    }
    return true;
  }
  return false;
}

bool runs_as_task(std::span<const CommandEntry> table, std::string_view name) {
  for (const CommandEntry& entry : table) {
    if (entry.name == name) return entry.kind == CommandKind::Task;
  }
  return false;
}

void deliver_call(CommandCall call, std::span<const CommandEntry> table) {
  if (!dispatch(table, call)) {
    call.resolver.answer(Answer::error("Command " + quote_for_error(call.name) + " not found"));
  }
}

}  // namespace orvane::commands
