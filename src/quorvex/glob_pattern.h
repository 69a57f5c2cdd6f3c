// Wildcard inputs: "?" one character, "*" any run within a component, "**"
// any run of folders, "[...]" and "[!...]" classes; case-sensitive, and
// names starting with a dot match too.
#pragma once

#include <string>
#include <vector>

#include "quorvex/container_error.h"

namespace orvane::quorvex {

bool has_wildcards(const std::string& text);

// The paths matching `pattern`, folders' entries in sorted order; a folder
// that cannot be read is passed over. A malformed pattern gives
// "Invalid glob pattern: {}".
ContainerResult<std::vector<std::string>> expand_glob(const std::string& pattern);

}  // namespace orvane::quorvex
