#pragma once

#include <string>

#include "core/app_error.h"
#include "core/reaper.h"

namespace orvane::shell_gtk {

// Hands a URL or path to the desktop's opener, as an argument vector (no
// shell); `reaper` reaps it.
Result<void> xdg_open(Reaper& reaper, const std::string& target);

}  // namespace orvane::shell_gtk
