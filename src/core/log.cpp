#include "core/log.h"

#include <cstdio>
#include <string>

namespace orvane {

namespace {

void write_line(std::FILE* stream, std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stream);  // stdio locks the stream per call
}

}  // namespace

void log_out(std::string_view line) {
  write_line(stdout, line);
}
void log_err(std::string_view line) {
  write_line(stderr, line);
}

}  // namespace orvane
