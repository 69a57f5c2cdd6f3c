#include "core/error_text.h"

namespace orvane {

namespace {

constexpr std::string_view kEllipsis = "\xe2\x80\xa6";

// A byte that continues a UTF-8 sequence; every other byte starts a
// character (or is a byte of invalid UTF-8, which counts as one).
bool continues(char c) {
  return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

}  // namespace

std::string quote_for_error(std::string_view text, std::size_t limit) {
  std::size_t characters = 0;
  std::size_t run = 0;  // continuation bytes since the last start; a fourth starts anew
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (continues(text[i]) && run < 3) {
      ++run;
      continue;
    }
    run = 0;
    if (characters == limit) return std::string(text.substr(0, i)) + std::string(kEllipsis);
    ++characters;
  }
  return std::string(text);
}

std::string cap_error_text(std::string_view text) {
  if (text.size() <= kErrorTextLimit) return std::string(text);
  std::size_t end = kErrorTextLimit;
  // Back to the start of the character the limit falls in (a sequence has at
  // most three continuation bytes).
  for (int back = 0; back < 3 && end > 0 && continues(text[end]); ++back) --end;
  return std::string(text.substr(0, end)) + std::string(kEllipsis);
}

}  // namespace orvane
