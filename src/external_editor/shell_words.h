#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::external_editor {

// Splits a command line into words by POSIX shell quoting rules (no
// expansion of any kind); none when a quote is left open or the text ends
// in a lone backslash.
std::optional<std::vector<std::string>> split_shell_words(std::string_view text);

}  // namespace orvane::external_editor
