// The open SSH sessions of one profile: each an authenticated connection
// with a shell channel on a pseudo terminal, its output streamed to the page.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app_error.h"
#include "core/app_handle.h"
#include "core/output_stream.h"
#include "core/rw_lock.h"

namespace orvane {

class ServerManager;
namespace ssh {
class Channel;
class Connection;
}  // namespace ssh

// Streams one session's shell output to the page as events, and applies its
// window sizes. The page listens only once it has the session's id, so what
// comes before it first uses the session (input, a resize, a disconnect, or
// another feature's use, as a file manager's listing) is held and sent, in
// order, then. The reader runs until its channel ends (the shell exits, the
// connection ends or is disconnected) and then sends the session's one status
// event, after all its output. While the page is too far behind (held output
// counts too), the reader leaves the channel's data unread, so the server
// waits.
class OutputReader : public std::enable_shared_from_this<OutputReader> {
 public:
  // `notice`, when not empty, is the session's first output.
  static std::shared_ptr<OutputReader> start(AppHandle app, std::string session_id,
                                             std::shared_ptr<ssh::Channel> channel,
                                             std::string notice = {});

  // Fails once the reader has ended.
  Expected<void, std::string> queue_resize(std::uint32_t cols, std::uint32_t rows);
  // The page is listening: held output, and the end, may go.
  void release_output();
  // The session is gone: the reader no longer waits for the page, so it
  // reaches the channel's end and sends the status event.
  void stop_waiting() { output_.cancel(); }

 private:
  struct Private {};  // only `start` makes readers

 public:
  OutputReader(Private, AppHandle app, std::string session_id,
               std::shared_ptr<ssh::Channel> channel)
      : app_(app),
        session_id_(std::move(session_id)),
        channel_(std::move(channel)),
        output_(std::move(app), "ssh-output-" + session_id_) {}

 private:
  void run();
  void emit_output(std::string bytes);
  void emit_status();
  void flush_held();

  // The application owns the session and so its reader: a strong handle
  // back would keep both, and the connection, alive for good.
  std::weak_ptr<App> app_;
  std::string session_id_;
  std::shared_ptr<ssh::Channel> channel_;
  OutputStream output_;

  std::mutex mutex_;
  std::deque<std::pair<std::uint32_t, std::uint32_t>> resizes_;
  bool released_ = false;
  bool ended_ = false;
  std::vector<std::string> held_;  // output not sent yet
  bool status_held_ = false;       // the status event not sent yet
};

struct SSHSession {
  // A session that goes (disconnected, or its profile closed) takes its
  // connection with it; its reader ends with the connection.
  ~SSHSession();

  std::string session_id;
  std::string server_id;
  std::shared_ptr<ssh::Connection> handle;
  std::shared_ptr<ssh::Channel> shell;
  std::uint32_t channel_id = 0;
  std::shared_ptr<OutputReader> reader;
  // Why the server refused the shell; its terminal then takes no input.
  std::optional<std::string> no_shell;
  // The shell runs on plain pipes: no terminal on the server.
  bool without_pty = false;
};

class SSHManager {
 public:
  explicit SSHManager(std::shared_ptr<ServerManager> servers)
      : server_manager_(std::move(servers)) {}

  // Connects, authenticates, opens the shell and answers the new session id.
  Result<std::string> connect(const std::string& server_id, const AppHandle& app,
                              const std::filesystem::path& app_data_dir);
  Result<void> send_input(const std::string& session_id, std::string data);
  Result<void> resize_terminal(const std::string& session_id, std::uint32_t cols,
                               std::uint32_t rows);
  Result<void> disconnect(const std::string& session_id);

  // The session, for the features that open channels of their own on its
  // connection. Its use means the page has the id and listens: held output
  // and status go.
  Result<std::shared_ptr<SSHSession>> session(const std::string& session_id);

 private:
  RwLock<std::map<std::string, std::shared_ptr<SSHSession>>> sessions_;
  std::shared_ptr<ServerManager> server_manager_;
};

// The bytes as a JSON array of numbers, the form of the output events.

}  // namespace orvane
