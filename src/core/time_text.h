#pragma once

#include <chrono>
#include <string>

namespace orvane {

// RFC 3339 in UTC with a "+00:00" offset and 0, 3, 6 or 9 fraction digits as needed.
std::string rfc3339_utc(std::chrono::system_clock::time_point when);
std::string now_rfc3339();

}  // namespace orvane
