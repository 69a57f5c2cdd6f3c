#include "shell/delivery_queue.h"

#include <algorithm>
#include <utility>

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
  Stream& s = streams_[stream];
  const bool waits = paused_.contains(stream);
  if (s.items.empty() && !waits) turns_.push_front(stream);
  if (item.kind == Item::Kind::Bytes) s.has_bytes = true;
  s.queued += item.data.size();
  if (!waits) stream_bytes_ += item.data.size();
  s.items.push_back(std::move(item));
}

void DeliveryQueue::pause(const std::string& stream) {
  if (!paused_.insert(stream).second) return;
  auto it = streams_.find(stream);
  if (it == streams_.end() || it->second.items.empty()) return;
  if (auto at = std::find(turns_.begin(), turns_.end(), stream); at != turns_.end()) {
    turns_.erase(at);
  }
  stream_bytes_ -= it->second.queued;
}

void DeliveryQueue::resume(const std::string& stream) {
  if (paused_.erase(stream) > 0) go_on(stream);
}

void DeliveryQueue::resume_all() {
  for (const std::string& stream : std::exchange(paused_, {})) go_on(stream);
}

void DeliveryQueue::go_on(const std::string& stream) {
  auto it = streams_.find(stream);
  if (it == streams_.end() || it->second.items.empty()) return;
  turns_.push_back(stream);
  stream_bytes_ += it->second.queued;
}

std::optional<Delivery> DeliveryQueue::next() {
  if (!records_.empty()) return take_records();
  if (turns_.empty()) return std::nullopt;
  if (in_flight_ == 0 ||
      in_flight_ + std::min(stream_bytes_, parcel_limit()) <= in_flight_limit()) {
    return take_streams(false);
  }
  if (std::any_of(turns_.begin(), turns_.end(),
                  [&](const std::string& name) { return streams_.at(name).few(); })) {
    return take_streams(true);
  }
  return std::nullopt;
}

void DeliveryQueue::done(const Delivery& delivery, std::optional<PageTime> page) {
  in_flight_ -= std::min(delivery.size, in_flight_);
  for (const auto& [name, size] : delivery.stream_sizes) {
    auto it = streams_.find(name);
    if (it == streams_.end()) continue;
    it->second.in_flight -= std::min(size, it->second.in_flight);
    if (it->second.items.empty() && it->second.in_flight == 0) streams_.erase(it);
  }
  if (!page) return;
  using Seconds = std::chrono::duration<double>;
  // A window that hears late (not scheduled, on a busy machine) needs more in
  // flight to keep the page busy; a tenth of a second is as late as counts.
  const double heard = std::clamp(Seconds(page->heard_after).count(), 0.0, 0.1);
  heard_after_ += (heard - heard_after_) / 4;
  // The page's pace, from output deliveries large enough to tell; a sample
  // counts within what the bounds could use.
  if (delivery.stream_sizes.empty() || delivery.size < kTurn) return;
  const double seconds = std::max(Seconds(page->took).count(), 1e-6);
  const double sample = std::clamp(delivery.size / seconds, double(kMinInFlight),
                                   2 * kMaxInFlight / Seconds(kInFlightTime).count());
  pace_ += (sample - pace_) / 4;
}

// The window's delay counts twice: the page waits for the reply to come
// back and for the next delivery to go out.
std::size_t DeliveryQueue::in_flight_limit() const {
  const double bytes =
      pace_ * (std::chrono::duration<double>(kInFlightTime).count() + 2 * heard_after_);
  return std::clamp(static_cast<std::size_t>(bytes), kMinInFlight, kMaxInFlight);
}

std::size_t DeliveryQueue::parcel_limit() const {
  return std::clamp(in_flight_limit() / 3, kTurn, kParcelMost);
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
// the first stream's next item needs: text makes a batch of records, bytes a
// parcel. A stream's own records (its end) join either, in the stream's order;
// those of a stream with bytes on their way go in a parcel, which the page
// takes in the stream's turn, as it does those bytes.
// A stream whose next item is of the other kind, or that is not among the few
// when only those may go, keeps its place.
Delivery DeliveryQueue::take_streams(bool only_few) {
  auto may_go = [&](const Stream& s) { return !only_few || s.few(); };
  const Stream& first = streams_.at(*std::find_if(
      turns_.begin(), turns_.end(), [&](const std::string& n) { return may_go(streams_.at(n)); }));
  const bool bytes = first.items.front().kind != Item::Kind::Text;
  auto joins = [&](const Stream& s, const Item& item) {
    if (item.kind == Item::Kind::Record) return bytes || !s.has_bytes;
    return (item.kind == Item::Kind::Bytes) == bytes;
  };
  Delivery delivery;
  delivery.kind = bytes ? Delivery::Kind::Parcel : Delivery::Kind::Records;
  StreamParcel parcel;
  PageBatch batch;
  std::size_t size = 0;
  std::deque<std::string> passed;
  const std::size_t limit = parcel_limit();
  while (size < limit && !turns_.empty()) {
    std::string name = std::move(turns_.front());
    turns_.pop_front();
    Stream& s = streams_.at(name);
    std::size_t given = 0;
    while (may_go(s) && !s.items.empty() && joins(s, s.items.front()) && given < kTurn &&
           size < limit) {
      Item& item = s.items.front();
      if (bytes && item.kind == Item::Kind::Record) {
        parcel.add_records(name, "[" + item.data + "]");
      } else if (bytes) {
        parcel.add(name, item.data);
      } else {
        batch.add(item.data);
      }
      delivery.streams.add(std::move(item.gate), item.units);
      given += item.data.size();
      size += item.data.size();
      s.queued -= item.data.size();
      stream_bytes_ -= item.data.size();
      s.items.pop_front();
    }
    if (given > 0) {
      s.in_flight += given;
      delivery.stream_sizes.emplace_back(name, given);
    }
    if (s.items.empty()) continue;  // kept for its account until done
    if (given == 0) {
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
