/*
 * Turns a FileIndex into bytes and back, with fields in the same order both ways. An integer below
 * 251 takes one byte; a larger one takes a marker byte (251, 252 or 253) followed by 2, 4 or 8
 * little-endian bytes. The Encoder keeps writing after an error and only records it, while the
 * Decoder keeps its first error and then makes every read return zero. That lets decode_index read
 * straight through and check once at the end.
 */
#include "quorvex/file_index.h"

#include "core/fs_util.h"

namespace orvane::quorvex {

namespace {

constexpr std::uint8_t kU16Marker = 251, kU32Marker = 252, kU64Marker = 253;

// The low byte comes first: 0x1234 in 2 bytes gives 0x34, 0x12.
void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

struct Encoder {
  std::string out;
  std::string error;

  // Bad UTF-8 is still written; encode_index checks the recorded error after each entry and fails
  // there.
  void text(std::string_view s) {
    if (!is_valid_utf8(s)) error = "path contains invalid UTF-8 characters";
    encode_varint(out, s.size());
    out.append(s);
  }
  void time(const Timestamp& t) {
    if (t.seconds < 0) error = "time is before the Unix epoch";
    encode_varint(out, static_cast<std::uint64_t>(t.seconds));
    encode_varint(out, t.nanos);
  }
};

class Decoder {
 public:
  explicit Decoder(std::string_view in) : in_(in) {}
  const std::string& error() const { return error_; }

  // widest_marker caps the width a field may use: a u32 field rejects the 8-byte marker 253. For
  // example, bytes FB 34 12 decode to 0x1234.
  std::uint64_t varint(std::uint8_t widest_marker) {
    std::uint8_t marker = byte();
    if (marker < kU16Marker) return marker;
    if (marker > widest_marker) {
      fail_with("invalid integer marker " + std::to_string(marker));
      return 0;
    }
    int bytes = marker == kU16Marker ? 2 : marker == kU32Marker ? 4 : 8;
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t{byte()} << (8 * i);
    return v;
  }
  std::uint64_t u64() { return varint(kU64Marker); }
  // Since u32 accepts at most the 4-byte marker, the cast never drops bits.
  std::uint32_t u32() { return static_cast<std::uint32_t>(varint(kU32Marker)); }
  bool boolean() {
    std::uint8_t b = byte();
    if (b > 1) fail_with("invalid bool byte " + std::to_string(b));
    return b == 1;
  }
  std::string text() {
    std::uint64_t len = u64();
    if (!ok()) return {};
    // Comparing against the bytes that remain, rather than adding len to at_, keeps a huge len
    // from wrapping.
    if (len > in_.size() - at_) {
      fail_with("unexpected end of index data");
      return {};
    }
    std::string s(in_.substr(at_, len));
    at_ += len;
    if (!is_valid_utf8(s)) fail_with("invalid UTF-8 text");
    return s;
  }
  std::optional<std::string> optional_text() {
    std::uint8_t tag = byte();
    // A failed tag read also returns 0, so it ends here as no value, and the error is already set.
    if (tag == 0 || !ok()) return std::nullopt;
    if (tag != 1) {
      fail_with("invalid option tag " + std::to_string(tag));
      return std::nullopt;
    }
    return text();
  }
  Timestamp time() {
    std::uint64_t seconds = u64();
    std::uint32_t nanos = u32();
    // Seconds must fit a signed 64-bit value and nanoseconds must stay below one second.
    if (ok() && (seconds > static_cast<std::uint64_t>(INT64_MAX) || nanos >= 1'000'000'000)) {
      fail_with("time overflows");
    }
    return {static_cast<std::int64_t>(seconds), nanos};
  }
  bool ok() const { return error_.empty(); }

 private:
  // After an error, reads return 0 and consume nothing.
  std::uint8_t byte() {
    if (!ok()) return 0;
    if (at_ >= in_.size()) {
      fail_with("unexpected end of index data");
      return 0;
    }
    return static_cast<std::uint8_t>(in_[at_++]);
  }
  void fail_with(std::string message) {
    if (ok()) error_ = std::move(message);
  }
  std::string_view in_;
  std::size_t at_ = 0;
  std::string error_;
};

}  // namespace

// 250 becomes the single byte FA, while 300 (0x12C) becomes FB 2C 01.
void encode_varint(std::string& out, std::uint64_t value) {
  if (value < kU16Marker) {
    out += static_cast<char>(value);
  } else if (value < 0x10000) {
    out += static_cast<char>(kU16Marker);
    put_le(out, value, 2);
  } else if (value < 0x100000000) {
    out += static_cast<char>(kU32Marker);
    put_le(out, value, 4);
  } else {
    out += static_cast<char>(kU64Marker);
    put_le(out, value, 8);
  }
}

// An error stops encoding at the entry where it appeared; if one entry has several, the Encoder
// keeps the last one recorded.
Result<std::string> encode_index(const FileIndex& index) {
  Encoder e;
  e.text(index.root_name);
  encode_varint(e.out, index.entries.size());
  for (const auto& entry : index.entries) {
    e.text(entry.path);
    if (entry.source_path) {
      // A tag byte of 1 and the text mean a source path is present; a tag byte of 0 alone means
      // none.
      e.out += '\1';
      e.text(*entry.source_path);
    } else {
      e.out += '\0';
    }
    encode_varint(e.out, entry.size);
    encode_varint(e.out, entry.mode);
    e.time(entry.modified);
    e.out += entry.is_dir ? '\1' : '\0';
    if (!e.error.empty()) return fail(AppError::text(std::move(e.error)));
  }
  encode_varint(e.out, index.total_size);
  e.time(index.created_at);
  if (!e.error.empty()) return fail(AppError::text(std::move(e.error)));
  return std::move(e.out);
}

Result<FileIndex> decode_index(std::string_view bytes) {
  Decoder d(bytes);
  FileIndex index;
  index.root_name = d.text();
  std::uint64_t count = d.u64();
  // The count is not trusted for a reservation: every entry must be read.
  for (std::uint64_t i = 0; i < count && d.ok(); ++i) {
    FileEntry entry;
    entry.path = d.text();
    entry.source_path = d.optional_text();
    entry.size = d.u64();
    entry.mode = d.u32();
    entry.modified = d.time();
    entry.is_dir = d.boolean();
    // A failed entry is never added, and the loop then stops.
    if (d.ok()) index.entries.push_back(std::move(entry));
  }
  index.total_size = d.u64();
  index.created_at = d.time();
  if (!d.ok()) return fail(AppError::text(d.error()));
  return index;
}

}  // namespace orvane::quorvex
