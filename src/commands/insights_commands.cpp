#include "commands/insights_commands.h"

#include "insights/os_detection.h"

namespace orvane::commands {

OrderedJson insights_check_os_support(std::string session_id, InsightsCollector& insights) {
  return os_type_json(detect_os(insights.runner(session_id)));
}

SystemInfo insights_get_system_info(std::string session_id, InsightsCollector& insights) {
  return read_system_info(insights.runner(session_id));
}

Result<CurrentMetrics> insights_get_current_metrics(std::string session_id,
                                                    InsightsCollector& insights) {
  ORVANE_TRY(insights.check_session(session_id));
  return read_metrics(insights.runner(session_id),
                      [&](CounterSample now) { return insights.swap_counters(session_id, now); });
}

Result<std::vector<Service>> insights_list_services(std::string session_id,
                                                    InsightsCollector& insights) {
  return list_services(insights.runner(session_id));
}

Result<void> insights_execute_service_action(std::string session_id, std::string action,
                                             std::string service_name,
                                             InsightsCollector& insights) {
  return execute_service_action(insights.runner(session_id), action, service_name);
}

std::vector<NetworkConnection> insights_list_network_connections(std::string session_id,
                                                                 InsightsCollector& insights) {
  return list_connections(insights.runner(session_id));
}

}  // namespace orvane::commands
