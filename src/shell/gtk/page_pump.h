// The delivery pump to the page: answers, events and output chunks queued
// from any thread, handed to the page as data (a batch of records, a parcel
// of output), never as script. Two ways: while the page channel's link has a
// peer, the link's own thread takes what waits as frames, a little at a time
// (so what comes next waits behind little); without it (no page channel, or
// its link lost), the GTK thread calls into the page, a delivery at a time,
// output as base64 text.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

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
  // first item queued since the last flush while the link has no peer, and
  // when a call into the page is done while more waits.
  explicit PagePump(std::function<void()> schedule);

  // From any thread. A record is valid UTF-8 (`valid_utf8`).
  void record(std::string record);
  // A call's answer that is bytes (page_wire::bytes_answer): by the link as
  // they are, in a call into the page as a base64 record.
  void bytes_answer(std::string payload);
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

  // The link, once open; null before it goes, so no sender wakes it as it ends.
  void attach_link(shell::CallSocket* link);
  // The link's handlers, run on its thread: the waiting deliveries as frames,
  // the page channel's reply to one, and the loss of the peer (its web
  // process ended, or the link failed): what it had counts as done, as it
  // does when the page goes, and what waits goes the other way.
  shell::CallSocket::Outbound link_outbound() const;
  std::function<void(std::string_view)> on_link_reply() const;
  std::function<void()> on_link_lost() const;

  // On the GTK thread, while the link has no peer: hands `view` the next
  // delivery. With no view (none yet, or the window closing) nothing goes and
  // every chunk counts as delivered.
  void flush(WebKitWebView* view);

  struct Shared {
    explicit Shared(std::function<void()> schedule) : schedule(std::move(schedule)) {}
    std::mutex mutex;  // guards all below but `schedule`
    shell::DeliveryQueue queue;
    shell::CallSocket* link = nullptr;
    bool flush_scheduled = false;
    bool calling = false;  // a call into the page is under way
    // What deliveries sent by the link carry, by their number, until the
    // page has them, and the output bytes among them.
    struct Sent {
      shell::StreamDelivery streams;
      std::size_t size = 0;
    };
    std::map<std::uint64_t, Sent> by_link;
    std::size_t on_its_way = 0;
    std::uint64_t last_number = 0;
    const std::function<void()> schedule;
  };

 private:
  void queue(const std::function<void(shell::DeliveryQueue&)>& put);

  const std::shared_ptr<Shared> shared_;
  StreamGates streams_;
};

}  // namespace orvane::shell_gtk
