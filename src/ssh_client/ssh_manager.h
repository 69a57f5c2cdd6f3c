// The open SSH sessions of one profile: each an authenticated connection
// with a shell channel on a pseudo terminal, its output streamed to the page.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/app_error.h"
#include "core/app_handle.h"
#include "core/rw_lock.h"
#include "ssh_client/output_reader.h"
#include "ssh_wire/session_connection.h"

namespace orvane::server_manager {
class ServerManager;
}  // namespace orvane::server_manager
namespace orvane::ssh_wire {
class Connection;
}  // namespace orvane::ssh_wire

namespace orvane::ssh_client {

struct SSHSession {
  // A session that goes (disconnected, or its profile closed) takes its
  // connection with it, and waits for its reader, which ends with the
  // connection.
  ~SSHSession() { end(); }
  // The same, ahead of the session's end; once is enough.
  void end();

  std::string session_id;
  std::string server_id;
  std::shared_ptr<ssh_wire::Connection> handle;
  std::shared_ptr<ssh_wire::Channel> shell;
  std::uint32_t channel_id = 0;
  std::shared_ptr<OutputReader> reader;
  // Why the server refused the shell; its terminal then takes no input.
  std::optional<std::string> no_shell;
  // The shell runs on plain pipes: no terminal on the server.
  bool without_pty = false;
};

class SSHManager {
 public:
  explicit SSHManager(std::shared_ptr<server_manager::ServerManager> servers);

  // Connects, authenticates, opens the shell and answers the new session id.
  Result<std::string> connect(const std::string& server_id, const AppHandle& app,
                              const std::filesystem::path& app_data_dir);
  Result<void> send_input(const std::string& session_id, std::string data);
  Result<void> resize_terminal(const std::string& session_id, std::uint32_t cols,
                               std::uint32_t rows);
  Result<void> disconnect(const std::string& session_id);
  // Ends every session and waits for their readers (the application's end).
  void shut_down();

  // The session, for the features that open channels of their own on its
  // connection.
  Result<std::shared_ptr<SSHSession>> session(const std::string& session_id);

  // The limit of each wait on the server of a session connected from now
  // on: the login, a channel's opening, a request's reply, a write the
  // connection takes nothing of. Tests shorten it.
  void set_time_limit(std::chrono::seconds limit) { time_limit_.store(limit); }

 private:
  void add_session(const App& app, const std::string& session_id, const std::string& server_id,
                   std::shared_ptr<ssh_wire::Connection> connection,
                   std::shared_ptr<ssh_wire::Channel> shell, std::optional<std::string> no_shell,
                   bool without_pty);

  RwLock<std::map<std::string, std::shared_ptr<SSHSession>>> sessions_;
  std::shared_ptr<server_manager::ServerManager> server_manager_;
  std::atomic<std::chrono::seconds> time_limit_;
};

// The connections of `manager`'s open sessions, for the features that open
// channels of their own on them; the lookup keeps the manager alive.
ssh_wire::SessionConnection session_connections(std::shared_ptr<SSHManager> manager);

}  // namespace orvane::ssh_client
