// What goes to the page next, decided apart from WebKit. Answers and events
// go at once; each output stream waits in a queue of its own, and the
// streams take turns in deliveries of up to kParcelLimit, sent while less
// than kInFlightLimit is on its way. A flood then holds an answer or another
// stream's output behind only the little in flight, never behind its own
// backlog, and its bytes still go in few, large deliveries. The caller locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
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
};

class DeliveryQueue {
 public:
  // Output deliveries join up to this much; no more output goes while this
  // much is in flight. Two parcels keep the page fed across the round trip.
  static constexpr std::size_t kParcelLimit = 256u << 10;
  static constexpr std::size_t kInFlightLimit = 2 * kParcelLimit;
  // What a stream gives a delivery before the next stream's turn.
  static constexpr std::size_t kTurn = 64u << 10;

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

  // The next delivery, or none while nothing may go.
  std::optional<Delivery> next();
  // A delivery `next` gave reached the page (or the page is gone).
  void done(const Delivery& delivery);
  bool empty() const { return records_.empty() && streams_.empty(); }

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
  Delivery take_streams();

  std::deque<std::string> records_;
  std::map<std::string, std::deque<Item>> streams_;  // only streams with items
  std::deque<std::string> turns_;  // the streams in `streams_`, the next to serve first
  std::size_t stream_bytes_ = 0;   // queued in `streams_`
  std::size_t in_flight_ = 0;
};

}  // namespace orvane::shell
