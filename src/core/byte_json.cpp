#include "core/byte_json.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace orvane {

namespace {

// Each byte's digits followed by a comma, and how many of the four are used.
// Writing all four and stepping by the used count avoids a branch per digit,
// which random bytes mispredict.
struct DecimalTable {
  std::array<std::array<char, 4>, 256> text{};
  std::array<std::uint8_t, 256> length{};
  constexpr DecimalTable() {
    for (int b = 0; b < 256; ++b) {
      auto& t = text[b];
      if (b >= 100) {
        t = {char('0' + b / 100), char('0' + b / 10 % 10), char('0' + b % 10), ','};
        length[b] = 4;
      } else if (b >= 10) {
        t = {char('0' + b / 10), char('0' + b % 10), ',', 0};
        length[b] = 3;
      } else {
        t = {char('0' + b), ',', 0, 0};
        length[b] = 2;
      }
    }
  }
};
constexpr DecimalTable kDecimal;

}  // namespace

std::string byte_array_json(std::string_view bytes) {
  if (bytes.empty()) return "[]";
  std::size_t size = 1;  // '[', then each byte's digits and comma; the last comma becomes ']'
  for (unsigned char b : bytes) size += kDecimal.length[b];
  std::string out(size + 3, '\0');  // room for the last entry's unused slots
  char* p = out.data();
  *p++ = '[';
  for (unsigned char b : bytes) {
    std::memcpy(p, kDecimal.text[b].data(), 4);
    p += kDecimal.length[b];
  }
  p[-1] = ']';
  out.resize(size);
  return out;
}

}  // namespace orvane
