#include "commands/insights_commands.h"

#include "insights/os_detection.h"

namespace orvane::commands {

OrderedJson insights_check_os_support(std::string session_id, InsightsCollector& insights) {
  return os_type_json(detect_os(insights.runner(session_id)));
}

}  // namespace orvane::commands
