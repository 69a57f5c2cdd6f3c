#include "insights/remote_command.h"

#include <variant>

#include "core/fs_util.h"
#include "ssh_client/ssh_connection.h"

namespace orvane {

Result<RemoteOutput> run_remote_command(const std::shared_ptr<ssh::Connection>& connection,
                                        const std::string& command,
                                        std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  auto channel = connection->open_session_channel();
  if (!channel) return fail(AppError::ssh("Failed to open channel: " + channel.error()));
  if (auto sent = (*channel)->request_exec(command); !sent) {
    return fail(AppError::ssh("Failed to execute command: " + sent.error()));
  }
  // Read to the channel's close, not its end of file: the exit status comes
  // between the two.
  RemoteOutput out;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) {
      return fail(AppError::ssh("Command timed out after " + std::to_string(limit.count()) +
                                " ms: " + command));
    }
    auto message = (*channel)->inbox().next_for(left);
    if (!message) continue;
    if (auto* data = std::get_if<ssh::ChannelData>(&*message)) {
      out.text += data->bytes;
    } else if (auto* status = std::get_if<ssh::ChannelExitStatus>(&*message)) {
      out.exit_status = status->status;
    } else if (std::holds_alternative<ssh::ChannelClose>(*message) ||
               std::holds_alternative<ssh::ChannelEnded>(*message)) {
      break;
    }
  }
  if (!is_valid_utf8(out.text)) {
    return fail(AppError::ssh("Failed to parse command output: invalid UTF-8 at byte " +
                              std::to_string(utf8_valid_prefix(out.text))));
  }
  return out;
}

}  // namespace orvane
