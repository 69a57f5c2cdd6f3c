#include "page_channel/page_turns.h"

#include <algorithm>
#include <utility>

namespace orvane::page_channel {

namespace {

constexpr std::uint32_t kRecordsFlag = 0x80000000u;

std::uint32_t get_u32(std::string_view in, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[at + i]);
  return value;
}

char* put_u32(char* out, std::size_t value) {
  for (int shift = 0; shift < 32; shift += 8) *out++ = static_cast<char>((value >> shift) & 0xFF);
  return out;
}

}  // namespace

std::size_t Slice::parcel_size() const {
  std::size_t size = 0;
  for (const Piece& p : pieces) size += 8 + stream.size() + p.data.size();
  return size;
}

void Slice::write(char* out) const {
  for (const Piece& p : pieces) {
    out = put_u32(out, stream.size() | (p.records ? kRecordsFlag : 0));
    out = std::copy(stream.begin(), stream.end(), out);
    out = put_u32(out, p.data.size());
    out = std::copy(p.data.begin(), p.data.end(), out);
  }
}

bool PageTurns::add(std::string_view parcel, const std::shared_ptr<Arrival>& from) {
  struct Record {
    std::string_view stream;
    Piece piece;
  };
  std::vector<Record> records;
  for (std::size_t at = 0; at < parcel.size();) {
    if (parcel.size() - at < 4) return false;
    const std::uint32_t head = get_u32(parcel, at);
    const std::size_t name_size = head & ~kRecordsFlag;
    if (parcel.size() - at - 4 < name_size + 4) return false;
    std::string_view stream = parcel.substr(at + 4, name_size);
    at += 4 + name_size;
    const std::size_t size = get_u32(parcel, at);
    if (parcel.size() - at - 4 < size) return false;
    records.push_back({stream, {parcel.substr(at + 4, size), (head & kRecordsFlag) != 0, from}});
    at += 4 + size;
  }
  // A stream that had nothing waiting is served next: it is not the flood.
  // Such streams keep the parcel's order (the window puts an echo first).
  std::vector<std::string> fresh;
  for (Record& r : records) {
    if (r.piece.data.empty() && !r.piece.records) continue;
    auto it = streams_.find(r.stream);
    if (it == streams_.end()) it = streams_.emplace(std::string(r.stream), Queue{}).first;
    if (it->second.pieces.empty()) fresh.push_back(it->first);
    it->second.bytes += r.piece.data.size();
    it->second.pieces.push_back(std::move(r.piece));
  }
  turns_.insert(turns_.begin(), fresh.begin(), fresh.end());
  return true;
}

bool PageTurns::next_is_few(std::size_t most) const {
  return !turns_.empty() && streams_.find(turns_.front())->second.bytes <= most;
}

Slice PageTurns::next(std::size_t most) {
  Slice slice;
  if (turns_.empty()) return slice;
  slice.stream = std::move(turns_.front());
  turns_.pop_front();
  auto it = streams_.find(slice.stream);
  std::deque<Piece>& queue = it->second.pieces;
  std::size_t given = 0;
  while (!queue.empty() && given < most) {
    Piece& front = queue.front();
    if (!front.records && front.data.size() > most - given) {
      // A part of a long record: the rest keeps its place.
      slice.pieces.push_back({front.data.substr(0, most - given), false, front.from});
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
    streams_.erase(it);
  } else {
    turns_.push_back(slice.stream);
  }
  return slice;
}

}  // namespace orvane::page_channel
