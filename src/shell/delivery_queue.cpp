#include "shell/delivery_queue.h"

#include <algorithm>

#include "shell/page_delivery.h"
#include "shell/stream_parcel.h"

namespace orvane::shell {

void StreamDelivery::add(std::shared_ptr<StreamGate> gate, std::uint64_t units) {
  if (!gate || units == 0) return;
  if (!parts_.empty() && parts_.back().first == gate) {
    parts_.back().second += units;
    return;
  }
  parts_.emplace_back(std::move(gate), units);
}

void StreamDelivery::done() {
  for (auto& [gate, units] : parts_) gate->delivered(units);
  parts_.clear();
}

void DeliveryQueue::record(std::string record) {
  records_.push_back(std::move(record));
}

void DeliveryQueue::stream_bytes(const std::string& stream, std::shared_ptr<StreamGate> gate,
                                 std::string_view bytes) {
  if (bytes.empty()) return;
  push(stream, {Item::Kind::Bytes, std::string(bytes), bytes.size(), std::move(gate)});
}

void DeliveryQueue::stream_text(const std::string& stream, std::shared_ptr<StreamGate> gate,
                                std::string record, std::uint64_t units) {
  push(stream, {Item::Kind::Text, std::move(record), units, std::move(gate)});
}

void DeliveryQueue::stream_record(const std::string& stream, std::string record) {
  push(stream, {Item::Kind::Record, std::move(record), 0, nullptr});
}

// A stream that had nothing queued is served next: it cannot be the one
// holding the page up.
void DeliveryQueue::push(const std::string& stream, Item item) {
  auto [it, added] = streams_.try_emplace(stream);
  if (added) turns_.push_front(stream);
  stream_bytes_ += item.data.size();
  it->second.push_back(std::move(item));
}

std::optional<Delivery> DeliveryQueue::next() {
  if (!records_.empty()) return take_records();
  if (streams_.empty()) return std::nullopt;
  std::size_t planned = std::min(stream_bytes_, kParcelLimit);
  if (in_flight_ > 0 && in_flight_ + planned > kInFlightLimit) return std::nullopt;
  return take_streams();
}

void DeliveryQueue::done(const Delivery& delivery) {
  in_flight_ -= std::min(delivery.size, in_flight_);
}

Delivery DeliveryQueue::take_records() {
  PageBatch batch;
  while (!records_.empty() && !batch.full_for(records_.front())) {
    batch.add(records_.front());
    records_.pop_front();
  }
  Delivery delivery;
  delivery.payload = batch.take();
  delivery.size = delivery.payload.size();
  in_flight_ += delivery.size;
  return delivery;
}

// The streams in turn, each giving up to kTurn, fill one delivery of the kind
// the first stream's next item needs: bytes make a parcel, text and records a
// batch. A stream whose next item is of the other kind keeps its place.
Delivery DeliveryQueue::take_streams() {
  Delivery delivery;
  const bool bytes = streams_.at(turns_.front()).front().kind == Item::Kind::Bytes;
  delivery.kind = bytes ? Delivery::Kind::Parcel : Delivery::Kind::Records;
  StreamParcel parcel;
  PageBatch batch;
  std::size_t size = 0;
  std::deque<std::string> passed;
  while (size < kParcelLimit && !turns_.empty()) {
    std::string name = std::move(turns_.front());
    turns_.pop_front();
    auto& items = streams_.at(name);
    std::size_t given = 0;
    while (!items.empty() && (items.front().kind == Item::Kind::Bytes) == bytes && given < kTurn &&
           size < kParcelLimit) {
      Item& item = items.front();
      if (bytes) {
        parcel.add(name, item.data);
      } else {
        batch.add(item.data);
      }
      delivery.streams.add(std::move(item.gate), item.units);
      given += item.data.size();
      size += item.data.size();
      stream_bytes_ -= item.data.size();
      items.pop_front();
    }
    if (items.empty()) {
      streams_.erase(name);
    } else if (given == 0) {
      passed.push_back(std::move(name));
    } else {
      turns_.push_back(std::move(name));
    }
  }
  turns_.insert(turns_.begin(), passed.begin(), passed.end());
  delivery.payload = bytes ? parcel.take() : batch.take();
  delivery.size = delivery.payload.size();
  in_flight_ += delivery.size;
  return delivery;
}

}  // namespace orvane::shell
