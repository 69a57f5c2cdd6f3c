// What goes to the page next, decided apart from WebKit: answers, events and
// output chunks queued from any thread (the caller locks), handed out as
// deliveries (a batch of records, a parcel of output bytes) that the window
// passes to the page and reports back once they reached it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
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
  // Output deliveries join up to this much; at most this much is in flight.
  static constexpr std::size_t kParcelLimit = 256u << 10;
  static constexpr std::size_t kInFlightLimit = 512u << 10;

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
  bool empty() const { return items_.empty(); }

 private:
  struct Item {
    enum class Kind { Record, Bytes, Text };
    Kind kind;
    std::string stream;
    std::string data;
    std::uint64_t units = 0;
    std::shared_ptr<StreamGate> gate;
  };
  std::deque<Item> items_;
};

}  // namespace orvane::shell
