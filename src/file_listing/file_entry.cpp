/*
 * Orders file entries with directories first, then by a lower-cased name, and formats the list as
 * JSON and Unix seconds as UTC text. The sort is stable, so entries whose keys tie keep their
 * input order.
 */
#include "file_listing/file_entry.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <ctime>
#include <utility>

#include "core/record_list_json.h"

namespace orvane::file_listing {

namespace {

// The full (not simple) Unicode lower-case mapping, the same in every locale.
std::string lower_case(const std::string& name) {
  // Most names are ASCII, whose mapping is A-Z alone: no round trip through UTF-16.
  if (std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; })) {
    std::string out = name;
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  // ICU works in UTF-16: the name is converted, lowered, and converted back, and any failure
  // returns the name unchanged.
  UErrorCode status = U_ZERO_ERROR;
  // UTF-16 never needs more units than the UTF-8 input has bytes, plus one for the terminator.
  std::vector<UChar> wide(name.size() + 1);
  int32_t wide_len = 0;
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wide_len, name.data(),
                static_cast<int32_t>(name.size()), &status);
  if (U_FAILURE(status)) return name;
  // The full mapping can lengthen text, so room is left for three units per input unit.
  std::vector<UChar> lower(static_cast<std::size_t>(wide_len) * 3 + 1);
  // The empty locale selects the root rules, which keeps the result the same whatever the process
  // locale.
  int32_t lower_len = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(),
                                   wide_len, "", &status);
  if (U_FAILURE(status)) return name;
  std::string out(static_cast<std::size_t>(lower_len) * 4 + 1, '\0');
  int32_t out_len = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, lower.data(), lower_len,
              &status);
  if (U_FAILURE(status)) return name;
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

}  // namespace

void sort_file_entries(std::vector<FileEntry>& entries) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(entries.size());
  // Each key is computed once per entry, not once per comparison.
  for (std::size_t i = 0; i < entries.size(); ++i)
    keys.emplace_back(lower_case(entries[i].name), i);
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // A directory sorts before a file whatever their names.
    if (entries[a].is_directory != entries[b].is_directory) return entries[a].is_directory;
    return keys[a].first < keys[b].first;
  });
  std::vector<FileEntry> sorted;
  sorted.reserve(entries.size());
  for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

std::string json_text(const std::vector<FileEntry>& entries) {
  return record_list_json(entries);
}

std::string utc_time_text(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[32];
  // For example 0 gives "1970-01-01 00:00:00"; strftime returns the length written, so the string
  // is built from exactly those bytes.
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf, n);
}

}  // namespace orvane::file_listing
