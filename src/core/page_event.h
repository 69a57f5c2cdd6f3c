// An event the back end sends the page, declared once where it is sent: its
// name, or the pattern of its names ("ssh-output-{sessionId}", the part in
// braces standing for what varies), and the type of its payload. The page's
// contract is written from the program's list of them. A declared event is
// the only way to send one: its payload is written from its type, never as
// text of the sender's own.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "core/app_handle.h"
#include "core/event_sink.h"
#include "core/json_io.h"
#include "core/type_shape.h"

namespace orvane {

template <typename Payload>
struct PageEvent;

namespace shell_gtk {
class PageEventRelay;
}  // namespace shell_gtk

namespace event_detail {

// Checks the name, writes the payload as JSON and sends it. Reached only by a
// declared event's send and by the relay of the events the page sends itself
// (whose names and payloads are the page's), never by a module.
class UntypedSend {
  static Result<void> emit(EventSink& events, std::string_view name, const OrderedJson& payload);

  template <typename Payload>
  friend struct ::orvane::PageEvent;
  friend class ::orvane::shell_gtk::PageEventRelay;
};

}  // namespace event_detail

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

  // Sends the event of a fixed name, or the one named with `part`; a failure
  // to send is the caller's to drop.
  Result<void> send(EventSink& events, const Payload& value) const {
    return event_detail::UntypedSend::emit(events, pattern, to_json(value));
  }
  Result<void> send(EventSink& events, std::string_view part, const Payload& value) const {
    return event_detail::UntypedSend::emit(events, name(part), to_json(value));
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

// Sends an event of a fixed name.
template <typename Payload>
Result<void> emit_event(EventSink& events, const PageEvent<Payload>& event,
                        const std::type_identity_t<Payload>& payload) {
  return event.send(events, payload);
}

template <typename Payload>
Result<void> emit_event(const App& app, const PageEvent<Payload>& event,
                        const std::type_identity_t<Payload>& payload) {
  return event.send(*app.events(), payload);
}

// Sends an event of a pattern, its varying part filled in.
template <typename Payload>
Result<void> emit_event(EventSink& events, const PageEvent<Payload>& event, std::string_view part,
                        const std::type_identity_t<Payload>& payload) {
  return event.send(events, part, payload);
}

}  // namespace orvane
