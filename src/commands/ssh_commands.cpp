/*
 * Thin command wrappers over SSHManager. Connecting gets the profile's manager from AppState and
 * logs the call, the failure or the new session id. The other commands take the manager directly
 * and pass straight through.
 */
#include "commands/ssh_commands.h"

#include "core/log.h"
#include "ssh_client/ssh_manager.h"

namespace orvane::commands {

using console::Symbol;

namespace {
constexpr console::Tag kSshConnect{"ssh_connect", console::Stream::Out};
}  // namespace

Result<std::string> ssh_connect(std::string server_id, const AppHandle& app,
                                state::AppState& state) {
  console::line(kSshConnect, Symbol::Connect, "Command called with server_id: " + server_id);
  // Fails before any connection is tried when there is no manager for the profile, returning that
  // error unchanged.
  auto ssh = ORVANE_TRY(state::profile_member<ssh_client::SSHManager>(state));
  auto session = ssh->connect(server_id, app, state.app_data_dir);
  if (!session) {
    console::line(kSshConnect, Symbol::Error, "Connection failed: " + session.error().debug());
    return session;
  }
  console::line(kSshConnect, Symbol::Ok, "Connection successful, session_id: " + *session);
  return session;
}

Result<void> ssh_send_input(std::string session_id, std::vector<std::uint8_t> data,
                            ssh_client::SSHManager& ssh) {
  // The bytes are copied into a std::string unchanged, so any byte, including zero, reaches the
  // session as sent.
  return ssh.send_input(session_id, std::string(data.begin(), data.end()));
}

Result<void> ssh_resize_terminal(std::string session_id, std::uint32_t cols, std::uint32_t rows,
                                 ssh_client::SSHManager& ssh) {
  return ssh.resize_terminal(session_id, cols, rows);
}

Result<void> ssh_disconnect(std::string session_id, ssh_client::SSHManager& ssh) {
  return ssh.disconnect(session_id);
}

}  // namespace orvane::commands
