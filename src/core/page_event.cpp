/*
 * Checks an event name against a fixed set of characters, then passes the name and its dumped JSON
 * payload to the shell through the event sink.
 */
#include "core/page_event.h"

namespace orvane::event_detail {

namespace {

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  // A pattern sent without its part filled in fails here on its braces.
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Result<void> UntypedSend::emit(EventSink& events, std::string_view name,
                               const OrderedJson& payload) {
  if (!valid_event_name(name)) {
    return fail(AppError::text("only alphanumeric, '-', '/', ':', '_' permitted for event names"));
  }
  events.send([&](Shell& shell) { shell.emit(SendKey(), std::string(name), dump_json(payload)); });
  return {};
}

}  // namespace orvane::event_detail
