// One entry of a folder listing as the page shows it, whichever side it
// comes from (a remote SFTP folder or the local disk), with the listing's
// order and its time text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/record.h"

namespace orvane::file_listing {

struct FileEntry {
  std::string name;
  std::string path;
  std::uint64_t size = 0;
  std::string modified;  // UTC "%Y-%m-%d %H:%M:%S", or "Unknown"
  bool is_directory = false;
  std::string permissions;
};
ORVANE_RECORD(FileEntry, field("name", &FileEntry::name), field("path", &FileEntry::path),
              field("size", &FileEntry::size), field("modified", &FileEntry::modified),
              field("is_directory", &FileEntry::is_directory),
              field("permissions", &FileEntry::permissions))

// Directories first, then by the name's full Unicode lower case; stable.
void sort_file_entries(std::vector<FileEntry>& entries);
// A list's JSON text, the same as the dump of its tree of values, written
// straight from the records: listings run to tens of thousands of entries.
std::string json_text(const std::vector<FileEntry>& entries);
std::string utc_time_text(std::int64_t unix_seconds);

}  // namespace orvane::file_listing
