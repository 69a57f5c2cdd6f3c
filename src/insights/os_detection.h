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

// {"type": variant} with "value" added for Other.
OrderedJson os_type_json(const OsType& os);

// What each file says, or nothing when it is empty (then the next is asked).
std::optional<OsType> os_from_os_release(std::string_view text);
std::optional<OsType> os_from_lsb_release(std::string_view text);
OsType os_from_uname(std::string_view text);

// Asks os-release, then lsb-release, then uname; a failed run only moves on.
OsType detect_os(const CommandRunner& run);

}  // namespace orvane::insights
