// The container's index of stored files and its compact binary encoding:
// fields back to back, integers in a variable-length form, no names or tags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"

namespace orvane::quorvex {

// Seconds since 1970 (negative before, which cannot be encoded) and nanoseconds.
struct Timestamp {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;
  bool operator==(const Timestamp&) const = default;
};

struct FileEntry {
  std::string path;  // relative, components joined by a backslash
  std::optional<std::string> source_path;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;
  Timestamp modified;
  bool is_dir = false;
  bool operator==(const FileEntry&) const = default;
};

struct FileIndex {
  std::string root_name;
  std::vector<FileEntry> entries;
  std::uint64_t total_size = 0;
  Timestamp created_at;
  bool operator==(const FileIndex&) const = default;
};

// The encoded index, or the encoder's text (a text that is not UTF-8, a
// time before 1970).
Result<std::string> encode_index(const FileIndex& index);
// The index from its bytes (bytes after its last field are ignored), or the
// decoder's text.
Result<FileIndex> decode_index(std::string_view bytes);

// The integer encoding, shared with tests that craft indexes.
void encode_varint(std::string& out, std::uint64_t value);

}  // namespace orvane::quorvex
