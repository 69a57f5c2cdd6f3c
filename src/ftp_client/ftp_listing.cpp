#include "ftp_client/ftp_listing.h"

#include <charconv>

namespace orvane::ftp {

namespace {

// The length of the Unicode white-space character at `text[i]`, or 0. The
// text is valid UTF-8, so a lead byte never matches inside another character.
std::size_t space_at(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
  };
  const unsigned b0 = byte(0);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (b0 == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;  // U+0085, U+00A0
  if (b0 == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;    // U+1680
  if (b0 == 0xE2 && byte(1) == 0x80) {
    const unsigned b2 = byte(2);
    // U+2000..U+200A, U+2028, U+2029, U+202F
    if ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) return 3;
  }
  if (b0 == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // U+205F
  if (b0 == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
  return 0;
}

// "+12" and "12" read as 12; anything else, or too large, as 0.
std::uint64_t size_of(std::string_view field) {
  if (field.starts_with('+')) field.remove_prefix(1);
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (field.empty() || ec != std::errc() || end != field.data() + field.size()) return 0;
  return value;
}

std::string joined(std::string_view a, std::string_view b, std::string_view c) {
  std::string out(a);
  out.append(" ").append(b).append(" ").append(c);
  return out;
}

}  // namespace

std::vector<FtpFile> parse_listing(const std::vector<std::string>& lines,
                                   std::string_view directory) {
  std::vector<FtpFile> files;
  for (std::string_view line : lines) {
    // The first eight fields, then the name: the rest of the line, its inner
    // white space kept so the path names the real file.
    std::string_view fields[8];
    std::size_t count = 0, i = 0;
    std::string_view name;
    while (i < line.size()) {
      if (std::size_t n = space_at(line, i)) {
        i += n;
        continue;
      }
      std::size_t start = i;
      if (count == 8) {
        std::size_t last = i;  // end of the last non-space character
        while (i < line.size()) {
          std::size_t n = space_at(line, i);
          i += n ? n : 1;
          if (!n) last = i;
        }
        name = line.substr(start, last - start);
        break;
      }
      while (i < line.size() && !space_at(line, i)) ++i;
      fields[count++] = line.substr(start, i - start);
    }
    if (name.empty()) continue;
    FtpFile f;
    f.permissions = std::string(fields[0]);
    f.is_directory = fields[0].starts_with('d');
    // A link's line ends with "name -> target"; the entry is the link itself.
    if (fields[0].starts_with('l')) {
      if (auto arrow = name.find(" -> "); arrow != std::string_view::npos) {
        name = name.substr(0, arrow);
      }
    }
    if (name == "." || name == ".." || name.find('/') != std::string_view::npos) continue;
    f.name = std::string(name);
    f.size = size_of(fields[4]);
    f.modified = joined(fields[5], fields[6], fields[7]);
    f.path = std::string(directory);
    if (!directory.ends_with('/')) f.path += '/';
    f.path += f.name;
    files.push_back(std::move(f));
  }
  return files;
}

}  // namespace orvane::ftp
