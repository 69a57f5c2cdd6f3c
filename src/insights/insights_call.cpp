#include "insights/insights_call.h"

namespace orvane::insights {

namespace {

std::string limit_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

}  // namespace

InsightsCall::InsightsCall(InsightsCollector& collector, std::string session_id,
                           std::chrono::milliseconds limit)
    : collector_(collector),
      session_id_(std::move(session_id)),
      limit_(limit),
      deadline_(std::chrono::steady_clock::now() + limit) {}

CommandRunner InsightsCall::runner() {
  return [this](const std::string& command) -> Result<RemoteOutput> {
    ++runs_;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) {
      ++timed_out_;
      return fail(AppError::ssh("Command not run, the time of the call is up: " + command));
    }
    auto out = collector_.run(session_id_, command, left);
    if (out) return std::move(*out);
    if (out.error().timed_out) ++timed_out_;
    return fail(std::move(out).error().error);
  };
}

Result<void> InsightsCall::answered() const {
  if (runs_ == 0 || timed_out_ < runs_) return {};
  return fail(AppError::ssh("The server did not answer within " + limit_text(limit_)));
}

}  // namespace orvane::insights
