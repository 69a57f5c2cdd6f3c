// The delivery pump to the page: answers, events and output chunks queued
// from any thread, in order, and handed to the page once per main-loop turn
// as data (a batch of records, a parcel of output bytes), never as script.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/stream_gate.h"

namespace orvane::shell_gtk {

// Text for the page is valid UTF-8 by construction (JSON written by us);
// whatever is not still reaches the page, with U+FFFD in its place.
std::string valid_utf8(std::string text);

// The output chunks one call into the page carries, by stream: their gates
// learn when the call has run (or failed), so the chunks are no longer on
// their way.
class StreamDelivery {
 public:
  void add(std::shared_ptr<StreamGate> gate, std::uint64_t units);
  bool empty() const { return parts_.empty(); }
  void done();

 private:
  std::vector<std::pair<std::shared_ptr<StreamGate>, std::uint64_t>> parts_;
};

class PagePump {
 public:
  // `schedule` asks for one `flush` on the GTK thread; it is called with the
  // first item queued since the last flush.
  explicit PagePump(std::function<void()> schedule) : schedule_(std::move(schedule)) {}

  // From any thread. A record is valid UTF-8 (`valid_utf8`).
  void record(std::string record);
  void stream_bytes(const std::string& event, std::string_view bytes);
  void stream_text(std::string record, const std::string& event, std::uint64_t units);

  // The output streams' gates, by event name (guarded by themselves).
  StreamGates& streams() { return streams_; }

  // On the GTK thread: hands everything queued to `view`, output bytes through
  // the page channel when the web process has it (`page_channel`). With no
  // view (none yet, or the window closing) nothing goes and every chunk
  // counts as delivered.
  void flush(WebKitWebView* view, bool page_channel);

 private:
  struct StreamChunk {
    std::string event;
    std::string bytes;
  };
  struct StreamText {
    std::string record;
    std::string event;
    std::uint64_t units;
  };
  // A page record, output bytes, or a record of output text.
  using Queued = std::variant<std::string, StreamChunk, StreamText>;
  void queue(Queued item);

  std::function<void()> schedule_;
  std::mutex queue_mutex_;  // guards queued_ and flush_scheduled_
  std::vector<Queued> queued_;
  bool flush_scheduled_ = false;
  StreamGates streams_;
};

}  // namespace orvane::shell_gtk
