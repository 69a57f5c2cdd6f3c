// The insights dashboard's commands: each reads the remote machine behind
// one of the profile's SSH sessions.
#pragma once

#include <string>
#include <vector>

#include "core/json_io.h"
#include "insights/connections.h"
#include "insights/insights_collector.h"
#include "insights/metrics.h"
#include "insights/os_detection.h"
#include "insights/services.h"
#include "insights/system_info.h"

namespace orvane::commands {

// Each runs its commands within one time limit (a service action within a
// longer one of its own), and fails when none of them was answered in time.
// Single commands that fail read as their defaults; a session that is gone
// (not open, or its connection ended) fails the call, so the page does not
// show a machine that is not there as an unknown or idle one.

// An OsType object: {"type": …} with "value" for Other.
Result<insights::OsSupport> insights_check_os_support(std::string session_id,
                                                      insights::InsightsCollector& insights);
Result<insights::SystemInfo> insights_get_system_info(std::string session_id,
                                                      insights::InsightsCollector& insights);
Result<insights::CurrentMetrics> insights_get_current_metrics(
    std::string session_id, insights::InsightsCollector& insights);
Result<std::vector<insights::Service>> insights_list_services(
    std::string session_id, insights::InsightsCollector& insights);
Result<void> insights_execute_service_action(std::string session_id, insights::ServiceAction action,
                                             std::string service_name,
                                             insights::InsightsCollector& insights);
Result<std::vector<insights::NetworkConnection>> insights_list_network_connections(
    std::string session_id, insights::InsightsCollector& insights);

}  // namespace orvane::commands
