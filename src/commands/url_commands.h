#pragma once

#include <string>

#include "core/app_error.h"
#include "core/app_handle.h"

namespace orvane::commands {

// Hands an http or https URL to the desktop's opener as one argument.
Result<void> open_url(std::string url, const AppHandle& app);

}  // namespace orvane::commands
