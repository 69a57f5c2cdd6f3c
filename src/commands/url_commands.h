#pragma once

#include <string>

#include "core/expected.h"

namespace orvane::commands {

// Hands an http or https URL to the desktop's opener as one argument.
Expected<void, std::string> open_url(std::string url);

}  // namespace orvane::commands
