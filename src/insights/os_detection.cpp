/*
 * Works out which Linux distribution the remote machine runs from the output of three commands.
 * detect_os asks os-release, then lsb-release, then uname. A failed run or blank output moves on
 * to the next source, but output that matches nothing ends the search as Unsupported. os_support
 * and os_type_json turn the result into what the page sees, carrying the distribution's name only
 * for Other.
 */
#include "insights/os_detection.h"

#include <array>
#include <utility>

#include "insights/text_fields.h"

namespace orvane::insights {

namespace {

using Kind = OsType::Kind;

// CentOS and Red Hat name "fedora" as the family they derive from
// (ID_LIKE), so they are looked for before it.
constexpr std::array<std::pair<std::string_view, Kind>, 7> kOsReleaseWords{{
    {"ubuntu", Kind::Ubuntu},
    {"debian", Kind::Debian},
    {"centos", Kind::CentOS},
    {"red hat", Kind::RedHat},
    {"rhel", Kind::RedHat},
    {"fedora", Kind::Fedora},
    {"arch", Kind::Arch},
}};

// The value of the first line starting with one of `keys` that has one: the
// text after the first "=" up to the next "=", outer double quotes removed.
std::optional<std::string> first_value(std::string_view text,
                                       std::initializer_list<std::string_view> keys) {
  // The first line matching any key wins, not the first key. For "NAME=Foo\nID=foo", "Foo" is
  // returned because its line comes first.
  for (auto line : lines(text)) {
    for (auto key : keys) {
      if (!line.starts_with(key)) continue;
      auto value = line.substr(key.size());
      // The value stops at the next "=": "ID=a=b" gives "a".
      value = value.substr(0, value.find('='));
      while (value.starts_with('"')) value.remove_prefix(1);
      while (value.ends_with('"')) value.remove_suffix(1);
      // A value that is empty once control characters are dropped does not count, and the search
      // goes on.
      if (auto text = printable(value); !text.empty()) return text;
    }
  }
  return std::nullopt;
}

// Wraps a distribution's own name as Kind::Other.
OsType other(std::string value) {
  return {Kind::Other, std::move(value)};
}

}  // namespace

OsSupport os_support(const OsType& os) {
  // Only Other carries a value; the omittable field leaves "value" out of the JSON otherwise.
  if (os.kind == Kind::Other) return {os.kind, os.value};
  return {os.kind, std::nullopt};
}

OrderedJson os_type_json(const OsType& os) {
  return to_json(os_support(os));
}

std::optional<OsType> os_from_os_release(std::string_view text) {
  if (trim(text).empty()) return std::nullopt;
  std::string folded = lower(text);
  // Words are checked in table order, not text order: a file naming "ubuntu" and "debian" gives
  // Ubuntu.
  for (const auto& [word, kind] : kOsReleaseWords) {
    if (folded.find(word) != std::string::npos) return OsType{kind, {}};
  }
  // The unfolded text is searched here, so the name keeps its own case.
  if (auto value = first_value(text, {"ID=", "NAME="})) return other(std::move(*value));
  // Not blank, but nothing recognised: Unsupported, which detect_os returns without asking
  // lsb-release.
  return OsType{};
}

std::optional<OsType> os_from_lsb_release(std::string_view text) {
  if (trim(text).empty()) return std::nullopt;
  std::string folded = lower(text);
  // Only Ubuntu and Debian are recognised by word here.
  if (folded.find("ubuntu") != std::string::npos) return OsType{Kind::Ubuntu, {}};
  if (folded.find("debian") != std::string::npos) return OsType{Kind::Debian, {}};
  if (auto value = first_value(text, {"DISTRIB_ID="})) return other(std::move(*value));
  return OsType{};
}

OsType os_from_uname(std::string_view text) {
  // Any mention of "linux" gives Other "Linux"; no distribution can be told apart at this stage.
  if (lower(text).find("linux") != std::string::npos) return other("Linux");
  return OsType{};
}

OsType detect_os(const CommandRunner& run) {
  // Error messages go to /dev/null so they never reach the parsed text.
  if (auto out = run("cat /etc/os-release 2>/dev/null")) {
    if (auto os = os_from_os_release(out->text)) return *os;
  }
  if (auto out = run("cat /etc/lsb-release 2>/dev/null")) {
    if (auto os = os_from_lsb_release(out->text)) return *os;
  }
  if (auto out = run("uname -a")) return os_from_uname(out->text);
  // Every run failed.
  return OsType{};
}

}  // namespace orvane::insights
