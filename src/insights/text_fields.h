// The small text steps the readers of command output share.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::insights {

std::string_view trim(std::string_view text);
// Fields separated by runs of white space; none for a blank line.
std::vector<std::string_view> fields(std::string_view line);
// Lines split at "\n", a "\r" before it dropped; no empty last line.
std::vector<std::string_view> lines(std::string_view text);
// The fields from `first` on, joined with one blank each.
std::string join_from(const std::vector<std::string_view>& fields, std::size_t first);
std::string lower(std::string_view text);
// The text as a field for the page: terminal escape sequences are dropped
// whole (control sequences, strings such as a title up to their terminator,
// two-byte escapes, in their ESC and their C1 forms), then the remaining
// control characters (C0, DEL, C1), and a run of line breaks or tabs inside
// becomes one blank.
std::string printable(std::string_view text);

// The whole text as a number (decimal for integers), or nothing.
template <typename N>
std::optional<N> number(std::string_view text) {
  N value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace orvane::insights
