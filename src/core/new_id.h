#pragma once

#include <string>

namespace orvane {

// A random UUID version 4 in lower-case hyphenated form, from the OS random source.
std::string new_id();

}  // namespace orvane
