// The insights dashboard's commands: each reads the remote machine behind
// one of the profile's SSH sessions.
#pragma once

#include <string>

#include "core/json_io.h"
#include "insights/insights_collector.h"

namespace orvane::commands {

// An OsType object: {"type": …} with "value" for Other.
OrderedJson insights_check_os_support(std::string session_id, InsightsCollector& insights);

}  // namespace orvane::commands
