// Turns the inputs of an encryption into the index: patterns are expanded,
// every input is walked with its folders' contents, and each item gets its
// path relative to the input's parent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvex/container_error.h"
#include "quorvex/file_index.h"

namespace orvane::quorvex {

// The last component of a path text, as a name: none for a root, ".", ".."
// or an empty text. Trailing separators and "." components do not count.
std::optional<std::string> last_component(std::string_view path);
// The path without its last component ("" when it has none before it).
std::string parent_of(std::string_view path);

// The index of the inputs (created_at set when the scan ends).
ContainerResult<FileIndex> scan_inputs(const std::vector<std::string>& inputs);

}  // namespace orvane::quorvex
