// The producer's side of one stream of output events (a terminal's output):
// sends chunks to the page and, where the page acknowledges what it has
// processed, waits while too much is outstanding. The stream holds the
// application's event sink, not the application, which owns its producer (a
// session's reader is part of its state); once the sink closes, chunks go
// nowhere.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/event_sink.h"
#include "core/page_event.h"
#include "core/stream_gate.h"

namespace orvane {

class OutputStream {
 public:
  OutputStream(std::shared_ptr<EventSink> events, std::string event);
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  const std::string& event() const { return event_; }
  // Waits while the page is too far behind. False once cancelled.
  bool wait_for_room();
  // Ends a wait for good (the producer is stopping). Any thread.
  void cancel();
  // The flow control, for whoever must be able to cancel it; null when the
  // page does not acknowledge.
  const std::shared_ptr<StreamGate>& gate() const { return gate_; }

  // A chunk of bytes; the page counts them in bytes.
  void send_bytes(std::string_view bytes);
  // A chunk of UTF-8 text; the page counts it in UTF-16 code units.
  void send_text(std::string_view utf8);
  // An event that must follow this stream's chunks sent so far (its end).
  template <typename Payload>
  void send_event_after(const PageEvent<Payload>& event, std::string_view part,
                        const std::type_identity_t<Payload>& payload) {
    send_after(event.name(part), dump_json(to_json(payload)));
  }

 private:
  void send_after(const std::string& event, const std::string& payload_json);

  std::shared_ptr<EventSink> events_;
  std::string event_;
  std::shared_ptr<StreamGate> gate_;
};

// The length of valid UTF-8 text in UTF-16 code units, as the page counts it.
std::uint64_t utf16_length(std::string_view utf8);

}  // namespace orvane
