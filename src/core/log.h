// Diagnostic lines: one whole line per call, so lines from several threads
// never interleave. Secrets are never passed here, only whether one is present.
#pragma once

#include <string_view>

namespace orvane {

void log_out(std::string_view line);  // standard output
void log_err(std::string_view line);  // standard error

inline const char* yes_no(bool value) {
  return value ? "true" : "false";
}

}  // namespace orvane
