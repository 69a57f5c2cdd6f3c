#include "shell/delivery_queue.h"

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
  items_.push_back({Item::Kind::Record, {}, std::move(record), 0, nullptr});
}

void DeliveryQueue::stream_bytes(const std::string& stream, std::shared_ptr<StreamGate> gate,
                                 std::string_view bytes) {
  if (bytes.empty()) return;
  items_.push_back({Item::Kind::Bytes, stream, std::string(bytes), bytes.size(), std::move(gate)});
}

void DeliveryQueue::stream_text(const std::string& stream, std::shared_ptr<StreamGate> gate,
                                std::string record, std::uint64_t units) {
  items_.push_back({Item::Kind::Text, stream, std::move(record), units, std::move(gate)});
}

void DeliveryQueue::stream_record(const std::string& stream, std::string record) {
  items_.push_back({Item::Kind::Record, stream, std::move(record), 0, nullptr});
}

std::optional<Delivery> DeliveryQueue::next() {
  if (items_.empty()) return std::nullopt;
  Delivery delivery;
  if (items_.front().kind == Item::Kind::Bytes) {
    delivery.kind = Delivery::Kind::Parcel;
    StreamParcel parcel;
    while (!items_.empty() && items_.front().kind == Item::Kind::Bytes) {
      Item& item = items_.front();
      parcel.add(item.stream, item.data);
      delivery.streams.add(std::move(item.gate), item.units);
      items_.pop_front();
    }
    delivery.payload = parcel.take();
    delivery.size = delivery.payload.size();
    return delivery;
  }
  PageBatch batch;
  while (!items_.empty() && items_.front().kind != Item::Kind::Bytes &&
         !batch.full_for(items_.front().data)) {
    Item& item = items_.front();
    batch.add(item.data);
    delivery.streams.add(std::move(item.gate), item.units);
    items_.pop_front();
  }
  delivery.payload = batch.take();
  delivery.size = delivery.payload.size();
  return delivery;
}

void DeliveryQueue::done(const Delivery&) {}

}  // namespace orvane::shell
