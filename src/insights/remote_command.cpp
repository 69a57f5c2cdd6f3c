#include "insights/remote_command.h"

#include <variant>

#include "core/fs_util.h"
#include "ssh_wire/ssh_connection.h"

namespace orvane::insights {

namespace {

// One argument for a POSIX shell.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string bounded_command_line(const std::string& command, std::chrono::milliseconds limit) {
  // Whole seconds and one more: the server's clock starts after ours, so
  // the server never ends a command this side still waits for.
  auto seconds = (limit.count() + 999) / 1000 + 1;
  return "timeout -s KILL " + std::to_string(seconds) + " sh -c " + shell_quoted(command);
}

}  // namespace

Expected<RemoteOutput, RemoteFailure> run_remote_command(
    const std::shared_ptr<ssh_wire::Connection>& connection, const std::string& command,
    std::chrono::milliseconds limit, std::size_t max_output) {
  auto started = std::chrono::steady_clock::now();
  auto deadline = started + limit;
  // The call's limit bounds the opening and the request too: a silent
  // connection would otherwise hold each for the connection's own limit.
  // A failure at either limit is the server not answering, not a refusal.
  auto failed = [&](std::string what) {
    auto now = std::chrono::steady_clock::now();
    bool unanswered = now >= deadline || now - started >= connection->timeout();
    return fail(RemoteFailure{.error = AppError::ssh(std::move(what)), .timed_out = unanswered});
  };
  auto channel = connection->open_session_channel(ssh_wire::SessionHold::Passing, deadline);
  if (!channel) return failed("Failed to open channel: " + channel.error().to_string());
  if (auto sent = (*channel)->request_exec(bounded_command_line(command, limit), deadline); !sent) {
    return failed("Failed to execute command: " + sent.error().to_string());
  }
  // Read to the channel's close, not its end of file: the exit status comes
  // between the two.
  RemoteOutput out;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) {
      return fail(
          RemoteFailure{.error = AppError::ssh("Command timed out after " +
                                               std::to_string(limit.count()) + " ms: " + command),
                        .timed_out = true,
                        .ran = true});
    }
    auto message = (*channel)->inbox().next_for(left);
    if (!message) continue;
    if (auto* data = std::get_if<ssh_wire::ChannelData>(&*message)) {
      if (data->bytes.size() > max_output - out.text.size()) {
        return fail(
            RemoteFailure{.error = AppError::ssh("Command output exceeds " +
                                                 std::to_string(max_output) + " bytes: " + command),
                          .ran = true});
      }
      out.text += data->bytes;
    } else if (auto* status = std::get_if<ssh_wire::ChannelExitStatus>(&*message)) {
      out.exit_status = status->status;
    } else if (std::holds_alternative<ssh_wire::ChannelClose>(*message)) {
      break;
    } else if (std::holds_alternative<ssh_wire::ChannelEnded>(*message)) {
      // What it printed so far is no reading of the machine.
      return fail(RemoteFailure{
          .error = AppError::ssh("The connection was lost while the command ran: " + command)});
    }
  }
  if (!is_valid_utf8(out.text)) {
    return fail(RemoteFailure{
        .error = AppError::ssh("Failed to parse command output: invalid UTF-8 at byte " +
                               std::to_string(utf8_valid_prefix(out.text))),
        .ran = true});
  }
  return out;
}

}  // namespace orvane::insights
