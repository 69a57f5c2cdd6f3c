// What the window has for the page, kept apart from WebKit and the link,
// and the one place that decides whose output the page gets next, by the
// link or by calls into the page alike (the page channel carries what it is
// sent in order). Answers and events (records of no stream) go first, joined
// into batches; each output stream waits in a queue of its own, and a
// delivery takes from the streams in turns, so its size stays bounded and no
// stream fills it alone; a stream that had nothing waiting goes next. A stream keeps its order: its
// text and its end go as records among its bytes. A stream the page has no room for is paused: its
// queue keeps its output until the page asks for it again. How much may wait is bounded by each
// stream's gate, not here. The caller locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/stream_gate.h"
#include "page_channel/page_wire.h"

namespace orvane::shell {

// The output units one delivery carries, by stream: their gates learn when it
// reached the page (or failed to, the page being gone), so the units are no
// longer on their way.
class StreamDelivery {
 public:
  void add(std::shared_ptr<StreamGate> gate, std::uint64_t units);
  bool empty() const { return parts_.empty(); }
  void done();

 private:
  std::vector<std::pair<std::shared_ptr<StreamGate>, std::uint64_t>> parts_;
};

struct Delivery {
  enum class Kind { Records, Parcel, Bytes };
  Kind kind = Kind::Records;
  // A JSON array of records (shell/page_delivery.h), a parcel of the
  // streams' output (shell/stream_parcel.h), or a call's answer that is
  // bytes (page_wire::bytes_answer).
  std::string payload;
  StreamDelivery streams;
};

class DeliveryQueue {
 public:
  // What a stream gives a delivery before the next stream's turn.
  static constexpr std::size_t kTurn = page_wire::kStreamTurn;
  // The link's thread takes about this much at a time, and a call into the
  // page holds about this much before base64: what comes next (an echo, an
  // answer) waits behind no more on the window's side.
  static constexpr std::size_t kFrameMost = page_wire::kFrameMost;
  static constexpr std::size_t kCallMost = 256u << 10;
  // Output on its way by the link, not yet the page's, shared by all
  // streams. The page channel hands it over in the order it came, so it is
  // what an echo sent now waits behind: about a slice more than the page is
  // handling, which keeps the page fed while its replies come back (4 MiB
  // and 256 KiB made the echo wait; this painted as fast). A quiet stream (at
  // most kQuiet on its way: an echo, a prompt) still goes when it is full.
  static constexpr std::size_t kLinkWindow = 64u << 10;
  static constexpr std::size_t kQuiet = page_wire::kQuietStream;

  // A record of no stream: an answer or an event.
  void record(std::string record);
  // An answer that is bytes (page_wire::bytes_answer), in its place among
  // the records, as a delivery of its own.
  void bytes_answer(std::string payload);
  // A chunk of a stream's output: bytes, or a record of text of `units`.
  void stream_bytes(const std::string& stream, std::shared_ptr<StreamGate> gate,
                    std::string_view bytes);
  void stream_text(const std::string& stream, std::shared_ptr<StreamGate> gate, std::string record,
                   std::uint64_t units);
  // A record that must follow the chunks of `stream` queued before it (the
  // stream's end).
  void stream_record(const std::string& stream, std::string record);

  // The page holds what came of `stream` for a listener still to come and
  // has no room for more: its output and its end wait here until `resume`.
  // The stream's gate then fills with what waits (its transit limit), and
  // its producer stops, which leaves the rest with the source.
  void pause(const std::string& stream);
  void resume(const std::string& stream);
  // A new page holds nothing: every paused stream goes again.
  void resume_all();

  // The next delivery: the waiting records (up to a bytes answer, which goes
  // alone), else a parcel of about `most` bytes of the streams that are not
  // paused (only the quiet ones when `only_quiet`), in turns of kTurn. None
  // while nothing may go.
  std::optional<Delivery> next(std::size_t most, bool only_quiet = false);
  bool empty() const { return records_.empty() && turns_.empty(); }

 private:
  struct Item {
    enum class Kind { Bytes, Text, Record };
    Kind kind;
    std::string data;
    std::uint64_t units = 0;
    std::shared_ptr<StreamGate> gate;
  };
  void push(const std::string& stream, Item item);
  Delivery take_records();
  Delivery take_streams(std::size_t most, bool only_quiet);
  bool quiet(const std::deque<Item>& items) const;

  struct Record {
    std::string data;
    bool bytes = false;  // a bytes answer's payload, not JSON
  };
  std::deque<Record> records_;
  std::map<std::string, std::deque<Item>> streams_;  // streams with items
  std::deque<std::string> turns_;  // the streams with items, not paused, the next to serve first
  std::set<std::string> paused_;
};

}  // namespace orvane::shell
