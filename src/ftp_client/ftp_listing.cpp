#include "ftp_client/ftp_listing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "core/record_list_json.h"

namespace orvane::ftp_client {

namespace {

// The length of the Unicode white-space character at `text[i]`, or 0. The
// text is valid UTF-8, so a lead byte never matches inside another character.
std::size_t space_at(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
  };
  const unsigned b0 = byte(0);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (b0 < 0xC2) return 0;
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

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return !s.empty();
}

bool is_month(std::string_view s) {
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  if (s.size() != 3) return false;
  char lower[3];
  for (int i = 0; i < 3; ++i) lower[i] = static_cast<char>(s[i] | 0x20);
  for (auto m : kMonths) {
    if (m == std::string_view(lower, 3)) return true;
  }
  return false;
}

// Month, day, and a time ("10:00") or a year ("2021").
bool is_date(std::string_view month, std::string_view day, std::string_view when) {
  if (!is_month(month) || day.size() > 2 || !all_digits(day)) return false;
  if (when.size() == 4 && all_digits(when)) return true;
  auto colon = when.find(':');
  return (colon == 1 || colon == 2) && when.size() == colon + 3 &&
         all_digits(when.substr(0, colon)) && all_digits(when.substr(colon + 1));
}

// A line's leading fields: where each starts and ends.
struct Fields {
  static constexpr std::size_t kMax = 12;
  std::array<std::string_view, kMax> text;
  std::array<std::size_t, kMax> start{};
  std::size_t count = 0;
};

Fields split(std::string_view line) {
  Fields f;
  std::size_t i = 0;
  while (i < line.size() && f.count < Fields::kMax) {
    if (std::size_t n = space_at(line, i)) {
      i += n;
      continue;
    }
    const std::size_t begin = i;
    while (i < line.size() && !space_at(line, i)) ++i;
    f.start[f.count] = begin;
    f.text[f.count++] = line.substr(begin, i - begin);
  }
  return f;
}

// The field where the date (month, day, time or year) starts, with the name
// after it: the usual place (after permissions, links, owner, group and
// size) first, then the first date after the permissions and a size, as a
// server that leaves out the group or the link count writes it. A line of
// nine fields or more without a date it can read is taken by position, as
// servers whose month names are in another language write it.
std::optional<std::size_t> date_field(const Fields& f) {
  constexpr std::size_t kUsual = 5, kLast = 7;
  auto date_at = [&](std::size_t k) {
    return k + 3 < f.count && is_date(f.text[k], f.text[k + 1], f.text[k + 2]);
  };
  if (date_at(kUsual)) return kUsual;
  for (std::size_t k = 2; k <= kLast; ++k) {
    if (date_at(k)) return k;
  }
  if (f.count > kUsual + 3) return kUsual;
  return std::nullopt;
}

// The rest of the line from `from`, without its trailing white space; inner
// white space is kept so the path names the real file.
std::string_view rest_of(std::string_view line, std::size_t from) {
  std::size_t end = from;
  for (std::size_t i = from; i < line.size();) {
    std::size_t n = space_at(line, i);
    i += n ? n : 1;
    if (!n) end = i;
  }
  return line.substr(from, end - from);
}

bool is_summary(const Fields& f) {
  return f.count == 2 && f.text[0] == "total" && all_digits(f.text[1]);
}

}  // namespace

Result<std::vector<FtpFile>> parse_listing(std::string_view text, std::string_view directory) {
  std::vector<FtpFile> files;
  // One entry a line at most: reserved once, the vector never holds its old
  // and new storage at the same time.
  files.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  bool unread = false, read = false;
  const std::string prefix =
      directory.ends_with('/') ? std::string(directory) : std::string(directory) + "/";
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const Fields f = split(line);
    if (f.count == 0 || is_summary(f)) continue;
    const auto k = date_field(f);
    if (!k) {
      unread = true;
      continue;
    }
    read = true;
    std::string_view name = rest_of(line, f.start[*k + 3]);
    // A link's line ends with "name -> target"; the entry is the link itself.
    if (f.text[0].starts_with('l')) {
      if (auto arrow = name.find(" -> "); arrow != std::string_view::npos) {
        name = name.substr(0, arrow);
      }
    }
    if (name == "." || name == ".." || name.find('/') != std::string_view::npos) continue;
    FtpFile& file = files.emplace_back();
    file.name = name;
    file.path.reserve(prefix.size() + name.size());
    file.path.append(prefix).append(name);
    file.size = size_of(f.text[*k - 1]);
    file.is_directory = f.text[0].starts_with('d');
    const std::string_view& month = f.text[*k];
    const std::string_view& when = f.text[*k + 2];
    file.modified.reserve(month.size() + f.text[*k + 1].size() + when.size() + 2);
    file.modified.append(month).append(" ").append(f.text[*k + 1]).append(" ").append(when);
    file.permissions = f.text[0];
  }
  if (unread && !read) return fail(AppError::text("listing format not recognised"));
  return files;
}

std::string json_text(const std::vector<FtpFile>& files) {
  return record_list_json(files);
}

}  // namespace orvane::ftp_client
