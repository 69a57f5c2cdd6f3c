#include "commands/insights_commands.h"

#include "insights/insights_call.h"
#include "insights/os_detection.h"

namespace orvane::commands {

namespace {

// Reads with `read` within the call limit; the reading, or the error of a
// command the server could not run (the session gone, a channel refused, the
// connection lost) or did not answer: the reading's defaults would then show
// an unknown or idle machine. Only commands that ran leave defaults.
template <typename Read>
auto within_call_limit(const std::string& session_id, insights::InsightsCollector& insights,
                       Read read) -> Result<decltype(read(insights::CommandRunner{}))> {
  ORVANE_TRY(insights.check_session(session_id));
  insights::InsightsCall call(insights, session_id, insights.limits().call);
  auto reading = read(call.runner());
  ORVANE_TRY(call.answered());
  return reading;
}

}  // namespace

Result<insights::OsSupport> insights_check_os_support(std::string session_id,
                                                      insights::InsightsCollector& insights) {
  return within_call_limit(session_id, insights, [](const insights::CommandRunner& run) {
    return os_support(detect_os(run));
  });
}

Result<insights::SystemInfo> insights_get_system_info(std::string session_id,
                                                      insights::InsightsCollector& insights) {
  return within_call_limit(session_id, insights, insights::read_system_info);
}

Result<insights::CurrentMetrics> insights_get_current_metrics(
    std::string session_id, insights::InsightsCollector& insights) {
  return within_call_limit(session_id, insights, [&](const insights::CommandRunner& run) {
    return read_metrics(
        run, [&](insights::CounterSample now) { return insights.swap_counters(session_id, now); });
  });
}

Result<std::vector<insights::Service>> insights_list_services(
    std::string session_id, insights::InsightsCollector& insights) {
  ORVANE_TRY(insights.check_session(session_id));
  insights::InsightsCall call(insights, session_id, insights.limits().call);
  auto services = insights::list_services(call.runner());
  ORVANE_TRY(call.answered());
  return services;
}

Result<void> insights_execute_service_action(std::string session_id, insights::ServiceAction action,
                                             std::string service_name,
                                             insights::InsightsCollector& insights) {
  // The page's texts are checked before anything else.
  ORVANE_TRY(insights::check_service_name(service_name));
  ORVANE_TRY(insights::check_service_action(action.text()));
  ORVANE_TRY(insights.check_session(session_id));
  insights::InsightsCall call(insights, session_id, insights.limits().service_action);
  auto done = insights::execute_service_action(call.runner(), action.text(), service_name);
  ORVANE_TRY(call.answered());
  return done;
}

Result<std::vector<insights::NetworkConnection>> insights_list_network_connections(
    std::string session_id, insights::InsightsCollector& insights) {
  return within_call_limit(session_id, insights, insights::list_connections);
}

}  // namespace orvane::commands
