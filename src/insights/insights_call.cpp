/*
 * Gives the commands of one insights call a shared deadline, fixed when the call is made, and
 * keeps count of how they failed. runner() hands out a closure that counts each run and passes the
 * time left to InsightsCollector::run; answered() reads those counts and the first unrun failure
 * afterwards.
 */
#include "insights/insights_call.h"

namespace orvane::insights {

namespace {

std::string limit_text(std::chrono::milliseconds limit) {
  // A limit of 5000 ms reads as "5 s", and 1500 ms as "1500 ms".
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

std::optional<RemoteFailure> InsightsCall::not_run() const {
  std::lock_guard lock(mutex_);
  return not_run_;
}

CommandRunner InsightsCall::runner() {
  return [this](const std::string& command) -> Result<RemoteOutput> {
    ++runs_;
    if (auto earlier = not_run()) return fail(std::move(earlier->error));
    auto failed = [&](RemoteFailure failure) -> Result<RemoteOutput> {
      if (failure.timed_out) ++timed_out_;
      if (!failure.ran) {
        std::lock_guard lock(mutex_);
        // Only the first such failure is kept, so every later command repeats its error.
        if (!not_run_) not_run_ = failure;
      }
      return fail(std::move(failure.error));
    };
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    // Past the deadline nothing is sent to the server, and the failure counts as a timeout.
    if (left <= std::chrono::milliseconds::zero()) {
      return failed(
          {.error = AppError::ssh("Command not run, the time of the call is up: " + command),
           .timed_out = true});
    }
    auto out = collector_.run(session_id_, command, left);
    if (out) return std::move(*out);
    return failed(std::move(out).error());
  };
}

Result<void> InsightsCall::answered() const {
  auto unanswered = [&] {
    return fail(AppError::ssh("The server did not answer within " + limit_text(limit_)));
  };
  if (auto earlier = not_run()) {
    if (earlier->timed_out) return unanswered();
    return fail(std::move(earlier->error));
  }
  // Three runs with two timeouts pass, three runs with three timeouts fail as unanswered, and a
  // call that ran nothing passes.
  if (runs_ == 0 || timed_out_ < runs_) return {};
  return unanswered();
}

}  // namespace orvane::insights
