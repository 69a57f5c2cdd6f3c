// For the build tools that write generated sources: bytes as a C++ string
// literal of octal escapes, 40 bytes a line.
#pragma once

#include <cstdio>
#include <ostream>
#include <string_view>

namespace orvane::tools {

inline void write_byte_literal(std::ostream& os, std::string_view bytes) {
  os << "\"";
  std::size_t column = 0;
  for (unsigned char c : bytes) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\%03o", c);
    os << buf;
    if (++column == 40) {
      os << "\"\n    \"";
      column = 0;
    }
  }
  os << "\"";
}

}  // namespace orvane::tools
