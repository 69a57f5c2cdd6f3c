/*
 * Finds a session's connection by id and runs one command on it, either keeping the whole failure
 * for InsightsCall or reducing it to an error. It also checks that a session is alive and keeps
 * each session's last network counter sample under its own lock.
 */
#include "insights/insights_collector.h"

#include "core/error_text.h"
#include "ssh_wire/ssh_connection.h"

namespace orvane::insights {

Expected<RemoteOutput, RemoteFailure> InsightsCollector::run(const std::string& session_id,
                                                             const std::string& command,
                                                             std::chrono::milliseconds limit) {
  auto connection = connections_(session_id);
  if (!connection) {
    return fail(RemoteFailure{
        .error = AppError::not_found("SSH session not found: " + quote_for_error(session_id))});
  }
  // The output cap comes from the collector's limits and the time limit from the caller.
  return run_remote_command(std::move(connection), command, limit, limits_.output);
}

Result<RemoteOutput> InsightsCollector::execute_command(const std::string& session_id,
                                                        const std::string& command) {
  auto out = run(session_id, command, limits_.call);
  // Only the failure's error is passed on; whether the command ran or timed out is dropped.
  if (!out) return fail(std::move(out).error().error);
  return std::move(*out);
}

Result<void> InsightsCollector::check_session(const std::string& session_id) {
  auto connection = connections_(session_id);
  if (!connection) {
    return fail(AppError::not_found("SSH session not found: " + quote_for_error(session_id)));
  }
  if (!connection->alive()) {
    return fail(AppError::ssh("Connection lost: " + quote_for_error(session_id)));
  }
  return {};
}

std::optional<CounterSample> InsightsCollector::swap_counters(const std::string& session_id,
                                                              CounterSample now) {
  std::lock_guard lock(counters_mutex_);
  // A session's first reading is stored and gives nothing; each later one replaces the stored
  // reading and returns the old one.
  auto [it, added] = counters_.try_emplace(session_id, now);
  if (added) return std::nullopt;
  return std::exchange(it->second, now);
}

}  // namespace orvane::insights
