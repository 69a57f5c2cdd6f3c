#pragma once

#include <string>

#include "core/app_error.h"

namespace orvane::shell_gtk {

// Hands a URL or path to the desktop's opener, as an argument vector (no shell).
Result<void> xdg_open(const std::string& target);

}  // namespace orvane::shell_gtk
