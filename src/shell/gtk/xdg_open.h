#pragma once

#include <string>

#include "core/expected.h"

namespace orvane::shell_gtk {

// Hands a URL or path to the desktop's opener, as an argument vector (no shell).
Expected<void, std::string> xdg_open(const std::string& target);

}  // namespace orvane::shell_gtk
