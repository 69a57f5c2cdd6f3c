/*
 * Keeps the window's pending output for the page and cuts it into deliveries. Records of no stream
 * and bytes answers share one deque in arrival order. Each stream's chunks sit in their own deque
 * in streams_, and turns_ lists the unpaused streams that hold items, in serving order. next()
 * empties records first, then builds one parcel from the streams in turn. Every name in turns_ has
 * a non-empty entry in streams_: push adds it, take_streams drops both when a stream's deque
 * empties, and pause and resume move it out of turns_ and back.
 */
#include "shell/delivery_queue.h"

#include <algorithm>
#include <utility>

#include "shell/page_delivery.h"
#include "shell/stream_parcel.h"

namespace orvane::shell {

// A null gate or zero units is ignored. A gate equal to the last part's adds onto it, so
// consecutive chunks cost one entry: A 10 then A 5 leaves (A, 15), while A, B, A leaves three
// parts.
void StreamDelivery::add(std::shared_ptr<StreamGate> gate, std::uint64_t units) {
  if (!gate || units == 0) return;
  if (!parts_.empty() && parts_.back().first == gate) {
    parts_.back().second += units;
    return;
  }
  parts_.emplace_back(std::move(gate), units);
}

void StreamDelivery::done() {
  // Each gate hears once per part, and clearing makes a second call report nothing.
  for (auto& [gate, units] : parts_) gate->delivered(units);
  parts_.clear();
}

void DeliveryQueue::record(std::string record) {
  records_.push_back({std::move(record), false});
}

void DeliveryQueue::bytes_answer(std::string payload) {
  // It shares records_ with plain records, so a bytes answer keeps its place among them, and the
  // flag sends it alone.
  records_.push_back({std::move(payload), true});
}

void DeliveryQueue::stream_bytes(const std::string& stream, std::shared_ptr<StreamGate> gate,
                                 std::string_view bytes) {
  if (bytes.empty()) return;
  // Units are the byte count. An empty chunk is dropped, so it cannot make an idle stream take a
  // turn.
  push(stream, {Item::Kind::Bytes, std::string(bytes), bytes.size(), std::move(gate)});
}

void DeliveryQueue::stream_text(const std::string& stream, std::shared_ptr<StreamGate> gate,
                                std::string record, std::uint64_t units) {
  push(stream, {Item::Kind::Text, std::move(record), units, std::move(gate)});
}

void DeliveryQueue::stream_record(const std::string& stream, std::string record) {
  // With no gate and zero units, StreamDelivery::add ignores it, so no gate is credited for it.
  push(stream, {Item::Kind::Record, std::move(record), 0, nullptr});
}

// A stream that had nothing queued is served next: it cannot be the one
// holding the page up.
void DeliveryQueue::push(const std::string& stream, Item item) {
  auto& items = streams_[stream];
  // An empty deque means the stream was not queued, since take_streams erases drained ones. A
  // paused stream gets no turn until resume.
  if (items.empty() && !paused_.contains(stream)) turns_.push_front(stream);
  items.push_back(std::move(item));
}

void DeliveryQueue::pause(const std::string& stream) {
  // Pausing a stream that is already paused changes nothing.
  if (!paused_.insert(stream).second) return;
  if (auto at = std::find(turns_.begin(), turns_.end(), stream); at != turns_.end()) {
    turns_.erase(at);
  }
}

void DeliveryQueue::resume(const std::string& stream) {
  // The stream goes to the back of the turns, and only if it was paused and still holds items.
  if (paused_.erase(stream) > 0 && streams_.contains(stream)) turns_.push_back(stream);
}

void DeliveryQueue::resume_all() {
  for (const std::string& stream : std::exchange(paused_, {})) {
    if (streams_.contains(stream)) turns_.push_back(stream);
  }
}

std::optional<Delivery> DeliveryQueue::next(std::size_t most, bool only_quiet) {
  if (!records_.empty()) return take_records();
  Delivery delivery = take_streams(most, only_quiet);
  // An empty payload means no stream could give anything, for example when every stream was
  // skipped as not quiet.
  if (delivery.payload.empty()) return std::nullopt;
  return delivery;
}

// What a stream has on its way is its gate's account (queued here or sent);
// a stream of records alone has none.
bool DeliveryQueue::quiet(const std::deque<Item>& items) const {
  for (const Item& item : items) {
    // Only the first item with a gate is asked, and end records before it are skipped.
    if (item.gate) return item.gate->in_transit() <= kQuiet;
  }
  return true;
}

Delivery DeliveryQueue::take_records() {
  if (records_.front().bytes) {
    Delivery bytes{Delivery::Kind::Bytes, std::move(records_.front().data), {}};
    records_.pop_front();
    return bytes;
  }
  PageBatch batch;
  // This stops at a bytes answer, which keeps its place for a later call, or when the batch
  // reports that the next record does not fit.
  while (!records_.empty() && !records_.front().bytes && !batch.full_for(records_.front().data)) {
    batch.add(records_.front().data);
    records_.pop_front();
  }
  return {Delivery::Kind::Records, batch.take(), {}};
}

// The streams in turn, each giving up to kTurn. A stream's adjacent text and
// end records join one record of records, in their place among its bytes.
// A stream that may not go keeps its place.
Delivery DeliveryQueue::take_streams(std::size_t most, bool only_quiet) {
  Delivery delivery{Delivery::Kind::Parcel, {}, {}};
  StreamParcel parcel;
  std::size_t size = 0;
  std::deque<std::string> passed;
  while (size < most && !turns_.empty()) {
    // Every name in turns_ has an entry, so the find is not checked against end().
    std::string name = std::move(turns_.front());
    turns_.pop_front();
    auto it = streams_.find(name);
    std::deque<Item>& items = it->second;
    // A skipped stream is set aside rather than moved to the back, so it keeps its place.
    if (only_quiet && !quiet(items)) {
      passed.push_back(std::move(name));
      continue;
    }
    std::size_t given = 0;
    PageBatch records;
    auto end_records = [&] {
      if (!records.empty()) parcel.add_records(name, records.take());
    };
    // An item goes whole, so a turn or the delivery can pass its limit by up to one item. With
    // most at 64 KiB, a 48 KiB item after 20 KiB ends at 68 KiB, and the loop stops.
    while (!items.empty() && given < kTurn && size < most) {
      Item& item = items.front();
      if (item.kind == Item::Kind::Bytes) {
        // The text gathered so far is flushed before the bytes, which keeps the stream's order.
        end_records();
        parcel.add(name, item.data);
      } else {
        if (records.full_for(item.data)) end_records();
        records.add(item.data);
      }
      delivery.streams.add(std::move(item.gate), item.units);
      given += item.data.size();
      size += item.data.size();
      items.pop_front();
    }
    end_records();
    // A drained stream leaves streams_, so its next push puts it at the front.
    if (items.empty()) {
      streams_.erase(it);
    } else {
      turns_.push_back(std::move(name));
    }
  }
  // Passed streams return to the front in their order, first in line for the next call.
  turns_.insert(turns_.begin(), passed.begin(), passed.end());
  delivery.payload = parcel.take();
  return delivery;
}

}  // namespace orvane::shell
