#include "insights/text_fields.h"

namespace orvane::insights {

namespace {

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

unsigned char byte_at(std::string_view text, std::size_t i) {
  return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
}

// A control sequence's parameters and intermediates (0x20 to 0x3F), then its
// final byte (0x40 to 0x7E). Without a final byte, what follows is looked at
// again.
std::size_t control_sequence_end(std::string_view text, std::size_t from) {
  std::size_t i = from;
  while (i < text.size() && byte_at(text, i) >= 0x20 && byte_at(text, i) <= 0x3f) ++i;
  if (i < text.size() && byte_at(text, i) >= 0x40 && byte_at(text, i) <= 0x7e) return i + 1;
  return i;
}

// A string (a title, a link, a device control) runs to BEL or to the string
// terminator (ESC \ or U+009C); unended, to the end, as a terminal reads it.
std::size_t string_end(std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    auto c = byte_at(text, i);
    if (c == 0x07) return i + 1;
    if (c == 0x1b && byte_at(text, i + 1) == '\\') return i + 2;
    if (c == 0xc2 && byte_at(text, i + 1) == 0x9c) return i + 2;
  }
  return text.size();
}

// The bytes of the escape sequence that starts at `i`, or 0 when none does:
// ESC [ (or U+009B) a control sequence; ESC ] P X ^ _ (or U+009D U+0090
// U+0098 U+009E U+009F) a string; ESC, intermediates and a final byte
// (ESC 7, ESC ( B); a lone ESC.
std::size_t escape_length(std::string_view text, std::size_t i) {
  auto c = byte_at(text, i);
  if (c == 0x1b) {
    auto next = byte_at(text, i + 1);
    if (next == '[') return control_sequence_end(text, i + 2) - i;
    if (next == ']' || next == 'P' || next == 'X' || next == '^' || next == '_') {
      return string_end(text, i + 2) - i;
    }
    std::size_t j = i + 1;
    while (j < text.size() && byte_at(text, j) >= 0x20 && byte_at(text, j) <= 0x2f) ++j;
    if (j < text.size() && byte_at(text, j) >= 0x30 && byte_at(text, j) <= 0x7e) ++j;
    return j - i;
  }
  if (c == 0xc2) {
    auto next = byte_at(text, i + 1);
    if (next == 0x9b) return control_sequence_end(text, i + 2) - i;
    if (next == 0x9d || next == 0x90 || next == 0x98 || next == 0x9e || next == 0x9f) {
      return string_end(text, i + 2) - i;
    }
  }
  return 0;
}

}  // namespace

std::string_view trim(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !blank(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::string join_from(const std::vector<std::string_view>& fields, std::size_t first) {
  std::string out;
  for (std::size_t i = first; i < fields.size(); ++i) {
    if (i > first) out += ' ';
    out += fields[i];
  }
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool blank_run = false;  // after a line break or tab made a blank
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Whole sequences first: dropping only their ESC would leave the rest
    // (a title's "]0;...") in the field.
    if (auto length = escape_length(text, i)) {
      i += length - 1;
      continue;
    }
    auto c = static_cast<unsigned char>(text[i]);
    if (c != ' ' && blank(text[i])) {
      if (!blank_run) out += ' ';
      blank_run = true;
      continue;
    }
    blank_run = false;
    if (c < 0x20 || c == 0x7f) continue;
    // U+0080 to U+009F in UTF-8.
    if (c == 0xc2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace orvane::insights
