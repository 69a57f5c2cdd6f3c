/*
 * Keeps the records of the window's parcels in one queue in arrival order and hands them out in
 * slices of at most `most` bytes. `bytes_` counts all data still waiting. `at_once_` remembers
 * streams served through `next_at_once` until `new_turn`.
 */
#include "page_channel/parcel_carrier.h"

#include <algorithm>
#include <utility>

#include "page_channel/page_wire.h"

namespace orvane::page_channel {

std::size_t Slice::parcel_size() const {
  std::size_t size = 0;
  for (const Piece& p : pieces)
    size += page_wire::parcel_record_size(p.stream.size(), p.data.size());
  return size;
}

void Slice::write(char* out) const {
  for (const Piece& p : pieces)
    out = page_wire::write_parcel_record(out, {p.stream, p.data, p.records});
}

bool ParcelCarrier::add(std::string_view parcel, const std::shared_ptr<Arrival>& from) {
  std::vector<Piece> pieces;
  const bool whole = page_wire::read_parcel(parcel, [&](const page_wire::ParcelRecord& r) {
    if (!r.data.empty() || r.records) pieces.push_back({r.stream, r.data, r.records, from});
  });
  // A parcel that fails to parse has handed no records, so nothing is queued.
  if (!whole) return false;
  for (Piece& p : pieces) {
    bytes_ += p.data.size();
    pieces_.push_back(std::move(p));
  }
  return true;
}

bool ParcelCarrier::few_waiting(std::size_t most) const {
  if (pieces_.empty() || bytes_ > most) return false;
  // One waiting piece of a stream that already went at once keeps everything waiting.
  return std::none_of(pieces_.begin(), pieces_.end(),
                      [&](const Piece& p) { return at_once_.contains(p.stream); });
}

Slice ParcelCarrier::next_at_once(std::size_t most) {
  // Marks every stream with a waiting piece, even ones this slice does not reach; the set holds
  // copies because the views end with their arrivals.
  for (const Piece& p : pieces_) at_once_.emplace(p.stream);
  return next(most);
}

Slice ParcelCarrier::next(std::size_t most) {
  Slice slice;
  std::size_t given = 0;
  while (!pieces_.empty() && given < most) {
    Piece& front = pieces_.front();
    // With 10 bytes given and `most` 64, a 100-byte piece yields 54 bytes now and keeps 46 at the
    // front.
    if (!front.records && front.data.size() > most - given) {
      slice.pieces.push_back({front.stream, front.data.substr(0, most - given), false, front.from});
      front.data.remove_prefix(most - given);
      bytes_ -= most - given;
      break;
    }
    given += front.data.size();
    bytes_ -= front.data.size();
    slice.pieces.push_back(std::move(front));
    pieces_.pop_front();
  }
  // Empty when nothing waits or `most` is 0.
  return slice;
}

}  // namespace orvane::page_channel
