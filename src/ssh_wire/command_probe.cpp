#include "ssh_wire/command_probe.h"

#include <chrono>
#include <variant>

#include "ssh_wire/ssh_connection.h"

namespace orvane::ssh {

std::optional<bool> runs_commands(const std::shared_ptr<Connection>& connection) {
  using std::chrono::steady_clock;
  auto deadline = steady_clock::now() + connection->timeout();
  auto channel = connection->open_session_channel(deadline);
  if (!channel) return std::nullopt;
  if (!(*channel)->request_exec("true", deadline)) return std::nullopt;
  (void)(*channel)->send_eof();
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) return std::nullopt;
    auto message = (*channel)->inbox().next_for(left);
    if (!message) continue;  // the wait ran out: the check above ends it
    if (auto* exit = std::get_if<ChannelExitStatus>(&*message)) return exit->status == 0;
    // What it prints is not looked at; its close without a status decides nothing.
    if (!std::holds_alternative<ChannelData>(*message)) {
      if (std::holds_alternative<ChannelEof>(*message)) continue;
      return std::nullopt;
    }
  }
}

}  // namespace orvane::ssh
