// What the window and the page channel (in the web process) say to each
// other over the link, written once for both sides. Every number is
// little-endian.
//
// Frame: u32 length, body. The page channel's frames are the secret first,
// then the page's messages (JSON text), an empty body when a new document
// begins, and replies. The window's frames are deliveries.
// Delivery: kind (`kRecords`: a JSON array of answer and event records;
// `kParcel`: a parcel; `kBytes`: a call's answer that is bytes, its i64 id
// and the bytes as they are), u64 number, payload.
// Reply: `kReplyMark`, the u64 number of a delivery the page has whole.
// Parcel: a run of records (u32 name length, stream name, u32 data length,
// data); a name length with `kRecordsFlag` set marks data that is a JSON
// array of records belonging after that stream's data before it.
//
// What the page's bridge must agree on (the records' kinds, its takers'
// names, the flag) is written into the bridge from `page_side_json` as it
// starts; the front end's tests read the same text from its generated copy.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::page_wire {

inline constexpr char kRecords = 'R';
inline constexpr char kParcel = 'P';
inline constexpr char kBytes = 'B';
// Never the first byte of a page's message, which is JSON.
inline constexpr char kReplyMark = '\x01';
inline constexpr std::uint32_t kRecordsFlag = 0x80000000u;

// The page's origin; the page channel and the bridge's calls serve no other.
inline constexpr std::string_view kOrigin = "orvane://localhost";

inline bool from_origin(std::string_view uri) {
  return uri.starts_with(kOrigin) && uri.substr(kOrigin.size()).starts_with('/');
}

// A record of a batch is a JSON array that starts with its kind:
//   [Answer, id, ok, value]      a call's answer
//   [BytesAnswer, id, "base64"]  a call's answer that is bytes (the page gets a Uint8Array)
//   [Event, event, payload]      an event
//   [StreamText, event, text]    a chunk of a text stream (a local shell's output)
//   [PiecesTaken, units]         the window has taken `units` of the page's pieces
enum class Record : int { Answer = 0, BytesAnswer = 1, Event = 2, StreamText = 3, PiecesTaken = 4 };

// The bridge's takers: a batch's JSON text, that text as UTF-8 bytes, a
// call's id and its answer's bytes, and a parcel.
inline constexpr char kDeliver[] = "_deliver";
inline constexpr char kDeliverBytes[] = "_deliverBytes";
inline constexpr char kSettleBytes[] = "_settleBytes";
inline constexpr char kEmitParcel[] = "_emitParcel";

// The above as the JSON object the bridge reads them from.
inline std::string page_side_json() {
  auto kind = [](Record r) { return std::to_string(static_cast<int>(r)); };
  auto name = [](std::string_view n) { return "\"" + std::string(n) + "\""; };
  return "{\"records\":{\"answer\":" + kind(Record::Answer) +
         ",\"bytesAnswer\":" + kind(Record::BytesAnswer) + ",\"event\":" + kind(Record::Event) +
         ",\"streamText\":" + kind(Record::StreamText) +
         ",\"piecesTaken\":" + kind(Record::PiecesTaken) +
         "},\"recordsFlag\":" + std::to_string(kRecordsFlag) +
         ",\"methods\":{\"deliver\":" + name(kDeliver) +
         ",\"deliverBytes\":" + name(kDeliverBytes) + ",\"settleBytes\":" + name(kSettleBytes) +
         ",\"emitParcel\":" + name(kEmitParcel) + "}}";
}

// Tuning on both sides of the process line.
// What one stream gets before the next stream's turn in a delivery of the
// window's, and the most one call of the page channel's into the page hands.
inline constexpr std::size_t kStreamTurn = 64u << 10;
// A stream with no more than this on its way or waiting (an echo, a prompt)
// goes ahead of the turns, and past a full link.
inline constexpr std::size_t kQuietStream = 16u << 10;
// About how much the link's thread takes from the window's queue at a time:
// what comes next (an echo, an answer) waits behind no more on its side.
inline constexpr std::size_t kFrameMost = 64u << 10;
// Adjacent chunks of a stream join into one parcel record up to this, so the
// page makes fewer calls without any one becoming long enough to stall it.
inline constexpr std::size_t kJoinedChunkMost = 64u << 10;

// A frame's length is 32 bits: the most a delivery's payload, or the bytes
// of a bytes answer, can be.
inline constexpr std::size_t kFrameBodyMost = UINT32_MAX;
inline constexpr std::size_t kDeliveryHead = 9;  // kind, number
inline constexpr std::size_t kPayloadMost = kFrameBodyMost - kDeliveryHead;
inline constexpr std::size_t kBytesAnswerMost = kPayloadMost - 8;  // after the id

inline constexpr bool delivery_fits(std::size_t payload) {
  return payload <= kPayloadMost;
}

template <typename Int>
void put(std::string& out, Int value) {
  for (std::size_t i = 0; i < sizeof(Int); ++i) {
    out.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF));
  }
}

template <typename Int>
char* put(char* out, Int value) {
  for (std::size_t i = 0; i < sizeof(Int); ++i) {
    *out++ = static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF);
  }
  return out;
}

// The caller has checked that `in` holds `sizeof(Int)` bytes at `at`.
template <typename Int>
Int get(std::string_view in, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = sizeof(Int); i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(in[at + i]);
  }
  return static_cast<Int>(value);
}

// The caller has checked that `body` fits a frame (at most kFrameBodyMost).
inline void append_frame(std::string& out, std::string_view body) {
  put<std::uint32_t>(out, body.size());
  out.append(body);
}

// The length of the frame `buffer` starts with, once its header is there.
inline std::optional<std::size_t> frame_length(std::string_view buffer) {
  if (buffer.size() < 4) return std::nullopt;
  return get<std::uint32_t>(buffer, 0);
}

// Takes the whole frames at the start of `buffer`, handing each body to
// `take` (which returns false to stop); what is left starts a frame.
template <typename Take>
void take_frames(std::string& buffer, Take take) {
  std::size_t at = 0;
  for (;;) {
    const std::string_view rest = std::string_view(buffer).substr(at);
    const auto length = frame_length(rest);
    if (!length || rest.size() - 4 < *length) break;
    at += 4 + *length;
    if (!take(rest.substr(4, *length))) break;
  }
  buffer.erase(0, at);
}

// False, having written nothing, when `payload` does not fit a frame.
[[nodiscard]] inline bool append_delivery(std::string& out, char kind, std::uint64_t number,
                                          std::string_view payload) {
  if (!delivery_fits(payload.size())) return false;
  put<std::uint32_t>(out, kDeliveryHead + payload.size());
  out.push_back(kind);
  put(out, number);
  out.append(payload);
  return true;
}

struct Delivery {
  char kind;
  std::uint64_t number;
  std::string_view payload;
};

inline std::optional<Delivery> read_delivery(std::string_view body) {
  if (body.size() < 9 || (body[0] != kRecords && body[0] != kParcel && body[0] != kBytes)) {
    return std::nullopt;
  }
  return Delivery{body[0], get<std::uint64_t>(body, 1), body.substr(9)};
}

// A `kBytes` payload: bytes need no base64 on the way, nor its decoding in
// the page (a quarter of a large answer's time).
inline std::string bytes_answer(std::int64_t id, std::string_view bytes) {
  std::string out;
  out.reserve(8 + bytes.size());
  put(out, id);
  out.append(bytes);
  return out;
}

struct BytesAnswer {
  std::int64_t id;
  std::string_view bytes;
};

inline std::optional<BytesAnswer> read_bytes_answer(std::string_view payload) {
  if (payload.size() < 8) return std::nullopt;
  return BytesAnswer{get<std::int64_t>(payload, 0), payload.substr(8)};
}

inline std::string reply(std::uint64_t number) {
  std::string body(1, kReplyMark);
  put(body, number);
  return body;
}

inline bool is_reply(std::string_view body) {
  return !body.empty() && body[0] == kReplyMark;
}

inline std::optional<std::uint64_t> read_reply(std::string_view body) {
  if (body.size() != 9 || !is_reply(body)) return std::nullopt;
  return get<std::uint64_t>(body, 1);
}

// One record of a parcel.
struct ParcelRecord {
  std::string_view stream;
  std::string_view data;
  bool records = false;
};

inline constexpr std::size_t parcel_record_size(std::size_t stream, std::size_t data) {
  return 8 + stream + data;
}

inline char* write_parcel_record(char* out, const ParcelRecord& r) {
  out = put<std::uint32_t>(out, r.stream.size() | (r.records ? kRecordsFlag : 0));
  out = std::copy(r.stream.begin(), r.stream.end(), out);
  out = put<std::uint32_t>(out, r.data.size());
  return std::copy(r.data.begin(), r.data.end(), out);
}

inline void append_parcel_record(std::string& out, const ParcelRecord& r) {
  const std::size_t at = out.size();
  out.resize(at + parcel_record_size(r.stream.size(), r.data.size()));
  write_parcel_record(out.data() + at, r);
}

// The size of the data of the record at `at`, a whole record of `parcel`.
inline std::size_t parcel_record_data_size(std::string_view parcel, std::size_t at) {
  const std::size_t name_size = get<std::uint32_t>(parcel, at) & ~kRecordsFlag;
  return get<std::uint32_t>(parcel, at + 4 + name_size);
}

// Adds `more` to the data of the record at `at`, the last of `parcel`.
inline void extend_last_parcel_record(std::string& parcel, std::size_t at, std::string_view more) {
  const std::size_t name_size = get<std::uint32_t>(parcel, at) & ~kRecordsFlag;
  const std::size_t length_at = at + 4 + name_size;
  put<std::uint32_t>(parcel.data() + length_at,
                     get<std::uint32_t>(parcel, length_at) + more.size());
  parcel.append(more);
}

// Hands each record of `parcel` to `take`; false, having handed none, when
// it does not parse.
template <typename Take>
bool read_parcel(std::string_view parcel, Take take) {
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t at = 0; at < parcel.size();) {
      if (parcel.size() - at < 4) return false;
      const auto head = get<std::uint32_t>(parcel, at);
      const std::size_t name_size = head & ~kRecordsFlag;
      if (parcel.size() - at - 4 < name_size + 4) return false;
      const std::string_view stream = parcel.substr(at + 4, name_size);
      at += 4 + name_size;
      const auto size = get<std::uint32_t>(parcel, at);
      if (parcel.size() - at - 4 < size) return false;
      if (pass == 1)
        take(ParcelRecord{stream, parcel.substr(at + 4, size), (head & kRecordsFlag) != 0});
      at += 4 + size;
    }
  }
  return true;
}

}  // namespace orvane::page_wire
