// Which editors are installed, and starting one on a temporary copy.
#pragma once

#include <string>

namespace orvane::external_editor {

// "custom" always counts as installed; a built-in type when its launcher is
// at a known install path or on PATH; any other text never (case matters).
bool is_editor_installed(const std::string& editor_type);

// True when a known install path of the built-in type exists or its launcher
// is on PATH; false for any other type.
bool find_editor_executable(const std::string& editor_type);

}  // namespace orvane::external_editor
