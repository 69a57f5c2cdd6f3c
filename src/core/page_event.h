// An event the back end sends the page, declared once where it is sent: its
// name, or the pattern of its names ("ssh-output-{sessionId}", the part in
// braces standing for what varies), and the type of its payload. The page's
// contract is written from the program's list of them.
#pragma once

#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/event_sink.h"
#include "core/json_io.h"
#include "core/type_shape.h"

namespace orvane {

template <typename Payload>
struct PageEvent {
  using payload = Payload;
  std::string_view pattern;

  // The name with its varying part filled in.
  std::string name(std::string_view part) const {
    std::string out(pattern);
    auto open = out.find('{');
    if (open != std::string::npos) out.replace(open, out.find('}', open) - open + 1, part);
    return out;
  }
};

// An event as the page's contract lists it.
struct EventShape {
  std::string_view pattern;
  const TypeShape* payload;
};

template <typename Payload>
constexpr EventShape event_shape(const PageEvent<Payload>& event) {
  return {event.pattern, &type_shape<Payload>};
}

// Sends an event of a fixed name; a failure to send is the caller's to drop.
template <typename Payload>
Result<void> emit_event(const App& app, const PageEvent<Payload>& event, const Payload& payload) {
  return emit_event(app, event.pattern, to_json(payload));
}

template <typename Payload>
Result<void> emit_event(EventSink& events, const PageEvent<Payload>& event,
                        const Payload& payload) {
  return emit_event(events, event.pattern, to_json(payload));
}

}  // namespace orvane
