// Which Linux distribution the remote machine runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json_io.h"
#include "insights/insights_collector.h"

namespace orvane::insights {

struct OsType {
  enum class Kind { Ubuntu, Debian, Fedora, CentOS, RedHat, Arch, Other, Unsupported };
  Kind kind = Kind::Unsupported;
  std::string value;  // the distribution's own name, for Other

  bool operator==(const OsType&) const = default;
};

using OsKind = OsType::Kind;
ORVANE_ENUM(OsKind, {OsKind::Ubuntu, "Ubuntu"}, {OsKind::Debian, "Debian"},
            {OsKind::Fedora, "Fedora"}, {OsKind::CentOS, "CentOS"}, {OsKind::RedHat, "RedHat"},
            {OsKind::Arch, "Arch"}, {OsKind::Other, "Other"}, {OsKind::Unsupported, "Unsupported"})

// What the page is told of the distribution: its kind, and for Other its name.
struct OsSupport {
  OsKind type = OsKind::Unsupported;
  std::optional<std::string> value;
};
ORVANE_RECORD(OsSupport, field("type", &OsSupport::type),
              omittable_field("value", &OsSupport::value))

OsSupport os_support(const OsType& os);
// {"type": variant} with "value" added for Other.
OrderedJson os_type_json(const OsType& os);

// What each file says, or nothing when it is empty (then the next is asked).
std::optional<OsType> os_from_os_release(std::string_view text);
std::optional<OsType> os_from_lsb_release(std::string_view text);
OsType os_from_uname(std::string_view text);

// Asks os-release, then lsb-release, then uname; a failed run only moves on.
OsType detect_os(const CommandRunner& run);

}  // namespace orvane::insights
