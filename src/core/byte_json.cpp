#include "core/byte_json.h"

#include <array>

namespace orvane {

namespace {

struct DecimalTable {
  std::array<std::array<char, 4>, 256> text{};  // digits, then the length in the last slot
  constexpr DecimalTable() {
    for (int b = 0; b < 256; ++b) {
      auto& t = text[b];
      if (b >= 100) {
        t = {char('0' + b / 100), char('0' + b / 10 % 10), char('0' + b % 10), 3};
      } else if (b >= 10) {
        t = {char('0' + b / 10), char('0' + b % 10), 0, 2};
      } else {
        t = {char('0' + b), 0, 0, 1};
      }
    }
  }
};
constexpr DecimalTable kDecimal;

}  // namespace

std::string byte_array_json(std::string_view bytes) {
  std::size_t size = 2 + (bytes.empty() ? 0 : bytes.size() - 1);
  for (unsigned char b : bytes) size += static_cast<std::size_t>(kDecimal.text[b][3]);
  std::string out(size, '\0');
  char* p = out.data();
  *p++ = '[';
  bool first = true;
  for (unsigned char b : bytes) {
    if (!first) *p++ = ',';
    first = false;
    const auto& t = kDecimal.text[b];
    for (int i = 0; i < t[3]; ++i) *p++ = t[i];
  }
  *p = ']';
  return out;
}

}  // namespace orvane
