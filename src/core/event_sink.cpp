#include "core/event_sink.h"

namespace orvane {

Shell* EventSink::enter() {
  std::lock_guard lock(mutex_);
  if (shell_) ++sending_;
  return shell_;
}

void EventSink::leave() {
  std::lock_guard lock(mutex_);
  if (--sending_ == 0) idle_.notify_all();
}

void EventSink::close() {
  std::unique_lock lock(mutex_);
  shell_ = nullptr;
  idle_.wait(lock, [this] { return sending_ == 0; });
}

namespace {

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Result<void> emit_event(EventSink& events, std::string_view event, const OrderedJson& payload) {
  if (!valid_event_name(event)) {
    return fail(AppError::text("only alphanumeric, '-', '/', ':', '_' permitted for event names"));
  }
  events.send([&](Shell& shell) { shell.emit(std::string(event), dump_json(payload)); });
  return {};
}

}  // namespace orvane
