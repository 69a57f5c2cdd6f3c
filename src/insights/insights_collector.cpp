#include "insights/insights_collector.h"

#include "ssh_client/ssh_connection.h"
#include "ssh_client/ssh_manager.h"

namespace orvane {

Result<RemoteOutput> InsightsCollector::execute_command(const std::string& session_id,
                                                        const std::string& command) {
  auto session = ssh_manager_->session(session_id);
  if (!session) return fail(AppError::not_found("SSH session not found: " + session_id));
  return run_remote_command((*session)->handle, command, limits_.call);
}

Result<void> InsightsCollector::check_session(const std::string& session_id) {
  auto session = ssh_manager_->session(session_id);
  if (!session) return fail(AppError::not_found("SSH session not found: " + session_id));
  if (!(*session)->handle->alive()) return fail(AppError::ssh("Connection lost: " + session_id));
  return {};
}

CommandRunner InsightsCollector::runner(const std::string& session_id) {
  return [this, session_id](const std::string& command) {
    return execute_command(session_id, command);
  };
}

std::optional<CounterSample> InsightsCollector::swap_counters(const std::string& session_id,
                                                              CounterSample now) {
  std::lock_guard lock(counters_mutex_);
  auto [it, added] = counters_.try_emplace(session_id, now);
  if (added) return std::nullopt;
  return std::exchange(it->second, now);
}

}  // namespace orvane
