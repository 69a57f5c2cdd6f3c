/*
 * Queues each parcel's records per stream and lets the streams take turns, a slice of at most
 * `most` bytes per call. `add` appends pieces to their streams' queues and puts streams that had
 * nothing waiting at the front of `turns_`. `next` serves the front stream, then sends it to the
 * back or drops its emptied queue. `next_at_once` records the stream in `at_once_`, which makes
 * `next_is_few` refuse it until `new_turn`.
 */
#include "page_channel/page_turns.h"

#include <algorithm>
#include <utility>

#include "page_channel/page_wire.h"

namespace orvane::page_channel {

// Each piece becomes one record under the slice's stream name: for stream "ab" with pieces of 10
// and 5 bytes, (8+2+10)+(8+2+5) = 35.
std::size_t Slice::parcel_size() const {
  std::size_t size = 0;
  for (const Piece& p : pieces) size += page_wire::parcel_record_size(stream.size(), p.data.size());
  return size;
}

// `out` must have room for `parcel_size()` bytes.
void Slice::write(char* out) const {
  for (const Piece& p : pieces)
    out = page_wire::write_parcel_record(out, {stream, p.data, p.records});
}

bool PageTurns::add(std::string_view parcel, const std::shared_ptr<Arrival>& from) {
  struct Record {
    std::string_view stream;
    Piece piece;
  };
  std::vector<Record> records;
  const bool whole = page_wire::read_parcel(parcel, [&](const page_wire::ParcelRecord& r) {
    records.push_back({r.stream, {r.data, r.records, from}});
  });
  // read_parcel checks the whole parcel before handing any record, so on false nothing was
  // collected and no queue changed.
  if (!whole) return false;
  // A stream that had nothing waiting is served next: it is not the flood.
  // Such streams keep the parcel's order.
  std::vector<std::string> fresh;
  for (Record& r : records) {
    if (r.piece.data.empty() && !r.piece.records) continue;
    auto it = streams_.find(r.stream);
    if (it == streams_.end()) it = streams_.emplace(std::string(r.stream), Queue{}).first;
    // Only a stream created here has an empty queue, because `next` erases emptied ones, so each
    // name enters `turns_` once.
    if (it->second.pieces.empty()) fresh.push_back(it->first);
    it->second.bytes += r.piece.data.size();
    it->second.pieces.push_back(std::move(r.piece));
  }
  // With `turns_` = [x] and a parcel for y, x, z where y and z are new, `turns_` becomes [y, z,
  // x].
  turns_.insert(turns_.begin(), fresh.begin(), fresh.end());
  return true;
}

bool PageTurns::next_is_few(std::size_t most) const {
  // Every name in `turns_` has a queue in `streams_`, so the found entry needs no end check.
  return !turns_.empty() && streams_.find(turns_.front())->second.bytes <= most &&
         !at_once_.contains(turns_.front());
}

Slice PageTurns::next_at_once(std::size_t most) {
  if (!turns_.empty()) at_once_.insert(turns_.front());
  return next(most);
}

Slice PageTurns::next(std::size_t most) {
  Slice slice;
  if (turns_.empty()) return slice;
  slice.stream = std::move(turns_.front());
  turns_.pop_front();
  auto it = streams_.find(slice.stream);
  std::deque<Piece>& queue = it->second.pieces;
  std::size_t given = 0;
  // Records pieces go whole and may push `given` past `most`; with `most` of 0 nothing is taken
  // and the stream only moves to the back.
  while (!queue.empty() && given < most) {
    Piece& front = queue.front();
    if (!front.records && front.data.size() > most - given) {
      // A part of a long record: the rest keeps its place.
      slice.pieces.push_back({front.data.substr(0, most - given), false, front.from});
      // With `most` 64 and a 100-byte front piece, 64 bytes go now and 36 stay first in the queue.
      front.data.remove_prefix(most - given);
      it->second.bytes -= most - given;
      break;
    }
    given += front.data.size();
    it->second.bytes -= front.data.size();
    slice.pieces.push_back(std::move(front));
    queue.pop_front();
  }
  if (queue.empty()) {
    // An emptied stream leaves the map, so its next parcel makes it fresh and first again.
    streams_.erase(it);
  } else {
    turns_.push_back(slice.stream);
  }
  return slice;
}

}  // namespace orvane::page_channel
