// What goes to the page next, decided apart from WebKit. Answers and events
// go at once, and so do a few bytes of a stream that has none on the way;
// each output stream waits in a queue of its own, and the streams take turns
// in deliveries sent while little is in flight: what the page takes in about
// kInFlightTime at the pace it has shown. A flood then holds an answer or
// another stream's output behind only that, never behind its own backlog,
// and a page that takes bytes quickly (a terminal queues them) gets them in
// few, large deliveries. A stream the page has no room for is paused: its
// queue keeps its output until the page asks for it again. The caller locks.
#pragma once

#include <chrono>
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
  enum class Kind { Records, Parcel };
  Kind kind = Kind::Records;
  // A JSON array of records (shell/page_delivery.h), or a parcel of output
  // bytes (shell/stream_parcel.h).
  std::string payload;
  StreamDelivery streams;
  std::size_t size = 0;  // the payload's, counted in flight until it is done
  // The queue's account: how much of each stream this delivery carries.
  std::vector<std::pair<std::string, std::size_t>> stream_sizes;
};

// What the page says of a delivery: how long it took over it, and how long
// after that the window heard so (the window's own delay, mostly).
struct PageTime {
  std::chrono::microseconds took;
  std::chrono::microseconds heard_after;
};

class DeliveryQueue {
 public:
  // Output in flight is what the page takes in kInFlightTime and while the
  // window hears of what it took (so the page is not left waiting), within
  // these bounds; a delivery joins up to a third of it (at most kParcelMost),
  // so the page has the next while the window hears of the one before.
  static constexpr std::chrono::milliseconds kInFlightTime{6};
  static constexpr std::size_t kMinInFlight = 512u << 10;
  static constexpr std::size_t kMaxInFlight = 2u << 20;
  static constexpr std::size_t kParcelMost = 1u << 20;
  // What a stream gives a delivery before the next stream's turn.
  static constexpr std::size_t kTurn = 64u << 10;
  // A stream with nothing in flight and no more than this queued (an echo, a
  // prompt) goes at once, as answers do, even while the limit is reached.
  static constexpr std::size_t kFew = 16u << 10;

  // A record of no stream: an answer or an event.
  void record(std::string record);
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

  // The next delivery, or none while nothing may go.
  std::optional<Delivery> next();
  // A delivery `next` gave reached the page (or the page is gone), with what
  // the page says of it, when it does.
  void done(const Delivery& delivery, std::optional<PageTime> page = {});
  bool empty() const { return records_.empty() && turns_.empty(); }

  // What output may be in flight now, and the most one delivery joins.
  std::size_t in_flight_limit() const;
  std::size_t parcel_limit() const;

 private:
  struct Item {
    enum class Kind { Bytes, Text, Record };
    Kind kind;
    std::string data;
    std::uint64_t units = 0;
    std::shared_ptr<StreamGate> gate;
  };
  struct Stream {
    std::deque<Item> items;
    std::size_t queued = 0;     // bytes of `items`
    std::size_t in_flight = 0;  // bytes handed out, not yet done
    // Output bytes queued or in flight since the entry began: the page takes
    // parcels in turns, so the stream's records then go in a parcel too.
    bool has_bytes = false;
    bool few() const { return in_flight == 0 && queued <= kFew; }
  };
  void push(const std::string& stream, Item item);
  // A stream no longer paused takes its turns again.
  void go_on(const std::string& stream);
  Delivery take_records();
  Delivery take_streams(bool only_few);

  std::deque<std::string> records_;
  std::map<std::string, Stream> streams_;  // streams with items or some in flight
  std::deque<std::string> turns_;  // the streams with items, not paused, the next to serve first
  std::set<std::string> paused_;
  std::size_t stream_bytes_ = 0;  // queued in `streams_` that are not paused
  std::size_t in_flight_ = 0;
  // Bytes per second the page takes output at, smoothed; until it says, the
  // pace that lets twice the least be in flight.
  double pace_ = kMinInFlight * 2 / std::chrono::duration<double>(kInFlightTime).count();
  // Seconds the window hears of a delivery after the page is done, smoothed.
  double heard_after_ = 0;
};

}  // namespace orvane::shell
