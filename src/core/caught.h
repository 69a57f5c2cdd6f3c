// The edge of a task or a command body: what it throws (out of memory, most
// likely) becomes a reason, so the failure stays that one job's and never
// leaves the thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace orvane {

// Runs `body`; the reason, when it threw: "out of memory", the exception's
// text, or "unknown failure".
std::optional<std::string> run_caught(const std::function<void()>& body);

}  // namespace orvane
