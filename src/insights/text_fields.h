// The small text steps the readers of command output share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane::insights_text {

std::string_view trim(std::string_view text);
// Fields separated by runs of white space; none for a blank line.
std::vector<std::string_view> fields(std::string_view line);
// Lines split at "\n", a "\r" before it dropped; no empty last line.
std::vector<std::string_view> lines(std::string_view text);
// The fields from `first` on, joined with one blank each.
std::string join_from(const std::vector<std::string_view>& fields, std::size_t first);
std::string lower(std::string_view text);

}  // namespace orvane::insights_text
