// The delivery pump to the page: answers, events and output chunks queued
// from any thread, handed to the page as data (a batch of records, a parcel
// of output bytes), never as script, in the order the delivery queue gives.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/stream_gate.h"
#include "shell/call_socket.h"
#include "shell/delivery_queue.h"

namespace orvane::shell_gtk {

// Text for the page is valid UTF-8 by construction (JSON written by us);
// whatever is not still reaches the page, with U+FFFD in its place.
std::string valid_utf8(std::string text);

class PagePump {
 public:
  // `schedule` asks for one `flush` on the GTK thread; it is called with the
  // first item queued since the last flush, and when a delivery is done while
  // more waits.
  explicit PagePump(std::function<void()> schedule);

  // From any thread. A record is valid UTF-8 (`valid_utf8`).
  void record(std::string record);
  void stream_bytes(const std::string& event, std::string_view bytes);
  void stream_text(std::string record, const std::string& event, std::uint64_t units);
  // A record that reaches the page after every chunk of `stream` queued before it.
  void stream_record(const std::string& stream, std::string record);

  // The output streams' gates, by event name (guarded by themselves).
  StreamGates& streams() { return streams_; }
  // From any thread: the page has no room for more of `event` until a
  // listener comes (`shell::DeliveryQueue::pause`), or has again.
  void pause_stream(const std::string& event);
  void resume_stream(const std::string& event);
  // A new page: nothing of the old one's is outstanding or paused.
  void page_changed();

  // On the GTK thread: hands `view` what the queue lets go now, output bytes
  // through the page channel when the web process has it (`page_channel`),
  // and everything by `link` (the page channel's own socket) while it has a
  // peer. With no view (none yet, or the window closing) nothing goes and
  // every chunk counts as delivered.
  void flush(WebKitWebView* view, bool page_channel, shell::CallSocket* link);

  // For `link`, on its thread: the page channel's reply to a delivery, and
  // the loss of the peer (its web process ended, or the link failed): the
  // deliveries it had count as done, as they do when the page goes.
  std::function<void(std::string_view)> on_link_reply() const;
  std::function<void()> on_link_lost() const;

  struct Shared;
  // A delivery on its way to the page: once it is done with (the page has
  // it, or is gone), the queue lets the next go and its streams' gates learn
  // that their units arrived.
  struct InFlight {
    std::weak_ptr<Shared> pump;
    shell::Delivery delivery;
  };
  // What a delivery's end reaches, whether or not the pump is still there.
  struct Shared {
    explicit Shared(std::function<void()> schedule) : schedule(std::move(schedule)) {}
    std::mutex mutex;  // guards all below but `schedule`
    shell::DeliveryQueue queue;
    bool flush_scheduled = false;
    // Deliveries sent by the link, by their number, until the page has them.
    std::map<std::uint64_t, std::unique_ptr<InFlight>> by_link;
    std::uint64_t last_number = 0;
    const std::function<void()> schedule;
  };

 private:
  void queue(const std::function<void(shell::DeliveryQueue&)>& put);

  const std::shared_ptr<Shared> shared_;
  // On the GTK thread: a flush under way, and whether another was asked for
  // meanwhile (a delivery done at once, with no view).
  bool flushing_ = false;
  bool again_ = false;
  StreamGates streams_;
};

}  // namespace orvane::shell_gtk
