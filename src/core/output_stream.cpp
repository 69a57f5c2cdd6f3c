/*
 * Sends one stream of page events. The constructor asks the shell, through the event sink, for a
 * flow-control gate for the event name, and the destructor closes it again. Each chunk is first
 * counted on the gate, in bytes or UTF-16 units, then passed to the shell. Without a gate, waits
 * return at once.
 */
#include "core/output_stream.h"

namespace orvane {

OutputStream::OutputStream(std::shared_ptr<EventSink> events, std::string event)
    : events_(std::move(events)), event_(std::move(event)) {
  // gate_ is set only inside this callback; while it stays null, every member below skips flow
  // control.
  events_->send([&](Shell& shell) { gate_ = shell.open_stream(event_); });
}

OutputStream::~OutputStream() {
  if (gate_) events_->send([&](Shell& shell) { shell.close_stream(event_); });
}

bool OutputStream::wait_for_room() {
  return !gate_ || gate_->wait_for_room();
}

void OutputStream::cancel() {
  if (gate_) gate_->cancel();
}

// Counted before it goes, so an acknowledgement can never come first.
void OutputStream::send_bytes(std::string_view bytes) {
  if (gate_) gate_->sent(bytes.size());
  events_->send([&](Shell& shell) { shell.emit_stream_bytes(SendKey(), event_, bytes); });
}

void OutputStream::send_text(std::string_view utf8) {
  std::uint64_t units = utf16_length(utf8);
  if (gate_) gate_->sent(units);
  events_->send([&](Shell& shell) {
    shell.emit_stream_text(SendKey(), event_, dump_json(OrderedJson(std::string(utf8))), units);
  });
}

void OutputStream::send_after(const std::string& event, const std::string& payload_json) {
  events_->send(
      [&](Shell& shell) { shell.emit_after_stream(SendKey(), event_, event, payload_json); });
}

std::uint64_t utf16_length(std::string_view utf8) {
  // E.g. "aé" followed by a four-byte character counts 1 + 1 + 2 = 4 units.
  std::uint64_t units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) ++units;  // a lead byte starts a code point
    if (c >= 0xF0) ++units;           // four-byte sequences need a surrogate pair
  }
  return units;
}

}  // namespace orvane
