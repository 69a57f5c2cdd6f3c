#pragma once

#include <string>

#include "core/app_error.h"

namespace orvane::commands {

// Hands an http or https URL to the desktop's opener as one argument.
Result<void> open_url(std::string url);

}  // namespace orvane::commands
