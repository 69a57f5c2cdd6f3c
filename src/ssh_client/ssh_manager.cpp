/*
 * Opens SSH sessions to saved servers and keeps each one in a map under a freshly generated
 * session id. `connect` runs the steps in order: `look_up` fetches the server and its secrets,
 * `connect_options` and `open_connection` reach the host, and `authenticate` logs in. It then
 * starts the connection and calls `open_shell`, and `add_session` wraps the result in an
 * `SSHSession` whose `OutputReader` streams output to the page's events. `session`, `send_input`
 * and `resize_terminal` copy the session out under the read lock and act after releasing it.
 * `disconnect` and `shut_down` take sessions out under the write lock and tear them down outside
 * it.
 */
#include "ssh_client/ssh_manager.h"

#include <algorithm>
#include <thread>

#include "core/error_text.h"
#include "core/log.h"
#include "core/new_id.h"
#include "core/user_dirs.h"
#include "server_manager/server_manager.h"
#include "ssh_wire/ssh_connection.h"

namespace orvane::ssh_client {

using console::Symbol;

namespace {

constexpr console::Tag kConnect{"SSHManager::connect", console::Stream::Out};

// Logs `line` but returns `text`, so the log and the caller's message can differ:
// `open_connection` logs "Connection failed: …" while the caller gets "Failed to connect: …".
AppError ssh_failure(const std::string& line, const std::string& text) {
  console::line(kConnect, Symbol::Error, line);
  return AppError::ssh(text);
}

// A step that failed, logged in the words the page is answered with.
AppError step_failure(const std::string& step, const AppError& cause) {
  // The step's prefix and the cause's text are joined, so the log and the returned error carry the
  // same words, e.g. "Authentication failed: " followed by the connection's error.
  std::string text = step + cause.to_string();
  return ssh_failure(text, text);
}

// The saved server and its opened secrets.
struct Login {
  server_manager::Server server;
  server_manager::Credentials credentials;
  bool by_key = false;
};

// Fails before any secret is read if the id is unknown or the stored host, port or username does
// not pass `check_server_address`; credentials are fetched only after the address check.
Result<Login> look_up(server_manager::ServerManager& servers, const std::string& server_id) {
  console::line(kConnect, Symbol::Details, "Fetching server details...");
  auto server = ORVANE_TRY(servers.get_server(server_id));
  ORVANE_TRY(server_manager::check_server_address(server.host, server.port, server.username));
  console::line(
      kConnect, Symbol::Ok,
      "Server details: " + server.username + "@" + server.host + ":" + std::to_string(server.port));
  // Only `PrivateKey` selects key login; every other auth type takes the password path in
  // `authenticate`.
  bool by_key = server.auth_type == server_manager::AuthType::PrivateKey;
  console::line(kConnect, Symbol::Key,
                std::string("Auth type: ") + (by_key ? "PrivateKey" : "Password"));
  console::line(kConnect, Symbol::Secure, "Fetching credentials...");
  auto credentials = ORVANE_TRY(servers.get_credentials(server_id));
  console::line(kConnect, Symbol::Ok,
                "Credentials fetched - has_password: " + yes_no(credentials.password.has_value()) +
                    ", has_key: " + yes_no(credentials.private_key.has_value()));
  return Login{std::move(server), std::move(credentials), by_key};
}

// The app's own known_hosts under `app_data_dir` is always set. The user's `~/.ssh/known_hosts` is
// added only when a home directory resolves and the file exists; an error from the existence check
// is kept in `ec` and simply leaves that field unset.
ssh_wire::ConnectOptions connect_options(const server_manager::Server& server,
                                         const std::filesystem::path& app_data_dir,
                                         std::chrono::seconds time_limit) {
  console::line(kConnect, Symbol::Config, "Creating SSH config...");
  ssh_wire::ConnectOptions options;
  options.host = server.host;
  options.port = server.port;
  options.user = server.username;
  options.timeout = time_limit;
  options.app_known_hosts = app_data_dir / "known_hosts";
  if (auto home = home_dir()) {
    std::error_code ec;
    auto user_file = *home / ".ssh" / "known_hosts";
    if (std::filesystem::exists(user_file, ec)) options.user_known_hosts = user_file;
  }
  return options;
}

Result<std::shared_ptr<ssh_wire::Connection>> open_connection(
    const ssh_wire::ConnectOptions& options) {
  console::line(kConnect, Symbol::Network,
                "Connecting to " + options.host + ":" + std::to_string(options.port) + "...");
  // On failure the connection's error text goes into both the logged line and the returned
  // message; on success the shared connection is moved out to the caller.
  auto connection = ssh_wire::Connection::open(options);
  if (!connection) {
    return fail(ssh_failure("Connection failed: " + connection.error().to_string(),
                            "Failed to connect: " + connection.error().to_string()));
  }
  console::line(kConnect, Symbol::Ok, "TCP connection established");
  return std::move(*connection);
}

// The method comes only from `login.by_key`, and a missing secret for that method is an error even
// when the other secret is stored. For example, a key server that has only a password fails with
// "Private key not found" and never tries the password.
Result<void> authenticate(ssh_wire::Connection& connection, const Login& login) {
  console::line(kConnect, Symbol::Secure, "Authenticating...");
  const std::string& user = login.server.username;
  Result<void> authenticated;
  if (login.by_key) {
    console::line(kConnect, Symbol::Key, "Using private key authentication");
    if (!login.credentials.private_key) {
      return fail(ssh_failure("Private key not found in credentials!", "Private key not found"));
    }
    console::line(kConnect, Symbol::Key, "Private key found, decoding...");
    // The key is decoded before any request goes to the server, so a malformed key fails with its
    // own "Failed to decode private key: " prefix rather than as an authentication failure.
    auto key = ssh_wire::decode_private_key(*login.credentials.private_key);
    if (!key) {
      return fail(step_failure("Failed to decode private key: ", key.error()));
    }
    console::line(kConnect, Symbol::Key, "Key decoded, authenticating as '" + user + "'...");
    authenticated = connection.authenticate_key(*key);
  } else {
    console::line(kConnect, Symbol::Key, "Using password authentication");
    if (!login.credentials.password) {
      return fail(ssh_failure("Password not found in credentials!", "Password not found"));
    }
    console::line(kConnect, Symbol::Key, "Password found, authenticating as '" + user + "'...");
    authenticated = connection.authenticate_password(*login.credentials.password);
  }
  // Whichever branch ran, its result is checked here, so key and password rejections share the
  // "Authentication failed: " prefix.
  if (!authenticated) {
    return fail(step_failure("Authentication failed: ", authenticated.error()));
  }
  console::line(kConnect, Symbol::Ok, "Authentication successful");
  return {};
}

// The session's shell channel, and what the server refused of it.
struct ShellChannel {
  std::shared_ptr<ssh_wire::Channel> channel;
  std::optional<std::string> no_shell;
  bool without_pty = false;
};

// A live server may refuse either request: the session stays, for the file
// manager, and its terminal says there is no shell rather than staying
// blank. A refused pty is not a refused shell: the shell is asked for at
// once and runs on pipes. Nothing else runs first: a forced command would
// run twice, or for good.
Result<ShellChannel> open_shell(const std::shared_ptr<ssh_wire::Connection>& connection) {
  console::line(kConnect, Symbol::Channel, "Opening SSH channel...");
  auto channel = connection->open_session_channel(ssh_wire::SessionHold::Kept);
  if (!channel) {
    return fail(step_failure("Failed to open channel: ", channel.error()));
  }
  ShellChannel shell;
  shell.channel = std::move(*channel);
  console::line(kConnect, Symbol::Ok, "Channel opened, ID: " + std::to_string(shell.channel->id()));
  console::line(kConnect, Symbol::Terminal, "Requesting PTY...");
  // The pty starts at 120 columns by 30 rows; the page's real size arrives later through
  // `resize_terminal`.
  if (auto pty = shell.channel->request_pty("xterm-256color", 120, 30); !pty) {
    // A failed request on a connection that is still alive is taken as a refusal and connecting
    // continues; only a dead connection fails the whole connect.
    if (!connection->alive()) {
      return fail(step_failure("Failed to request PTY: ", pty.error()));
    }
    console::line(kConnect, Symbol::Error,
                  "The server refused the PTY: " + pty.error().to_string());
    // Recorded so that `send_input` turns carriage returns into newlines for a shell running on
    // pipes.
    shell.without_pty = true;
  } else {
    console::line(kConnect, Symbol::Ok, "PTY allocated");
  }
  console::line(kConnect, Symbol::Shell, "Requesting shell...");
  if (auto sh = shell.channel->request_shell(); !sh) {
    if (!connection->alive()) {
      return fail(step_failure("Failed to request shell: ", sh.error()));
    }
    console::line(kConnect, Symbol::Error,
                  "The server refused the shell: " + sh.error().to_string());
    // The refusal text is kept: `add_session` shows it in the terminal, `send_input` rejects
    // input, and `resize_terminal` does nothing.
    shell.no_shell = sh.error().to_string();
  } else {
    console::line(kConnect, Symbol::Ok, "Shell started");
  }
  return shell;
}

}  // namespace

// Stops the reader's wait first so it is not blocked, then disconnects, then joins. Each member is
// checked for null, so a session missing its reader or connection can still be ended.
void SSHSession::end() {
  if (reader) reader->stop_waiting();
  if (handle) handle->disconnect();
  // The disconnect ends the shell's channel, and the reader with it.
  if (reader) reader->join();
}

// The time limit starts at the default timeout of `ConnectOptions` until `set_time_limit` changes
// it.
SSHManager::SSHManager(std::shared_ptr<server_manager::ServerManager> servers)
    : server_manager_(std::move(servers)), time_limit_(ssh_wire::ConnectOptions{}.timeout) {}

Result<std::string> SSHManager::connect(const std::string& server_id, const AppHandle& app,
                                        const std::filesystem::path& app_data_dir) {
  console::line(kConnect, Symbol::Connect, "Starting connection for server_id: " + server_id);
  // Each `ORVANE_TRY` returns the step's error at once; a connection already opened is then
  // released when its shared pointer goes out of scope.
  auto login = ORVANE_TRY(look_up(*server_manager_, server_id));
  auto connection =
      ORVANE_TRY(open_connection(connect_options(login.server, app_data_dir, time_limit_.load())));
  ORVANE_TRY(authenticate(*connection, login));

  // The id is generated only after authentication succeeds, so a failed login never uses up an id.
  std::string session_id = new_id();
  console::line(kConnect, Symbol::Id, "Generated session ID: " + session_id);
  // The connection is started after login and before any channel is opened on it.
  connection->start();
  auto shell = ORVANE_TRY(open_shell(connection));
  // A refused shell or pty still produces a stored session; only a dead connection in `open_shell`
  // stops the connect.
  add_session(*app, session_id, server_id, std::move(connection), std::move(shell.channel),
              std::move(shell.no_shell), shell.without_pty);
  // The page subscribes to the session's events once it has the id; its
  // bridge keeps what comes before that, so this pause only paces the answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  console::line(kConnect, Symbol::Done, "Connection complete!");
  return session_id;
}

// The session is fully built, with its reader already streaming, before it enters the map, so a
// lookup never finds a session without a reader or shell.
void SSHManager::add_session(const App& app, const std::string& session_id,
                             const std::string& server_id,
                             std::shared_ptr<ssh_wire::Connection> connection,
                             std::shared_ptr<ssh_wire::Channel> shell,
                             std::optional<std::string> no_shell, bool without_pty) {
  auto session = std::make_shared<SSHSession>();
  session->session_id = session_id;
  session->server_id = server_id;
  session->handle = std::move(connection);
  // The channel id is read before the shell pointer is moved into the session.
  session->channel_id = shell->id();
  session->shell = std::move(shell);
  session->no_shell = std::move(no_shell);
  session->without_pty = without_pty;
  // The reader's opening text is empty when a shell exists; otherwise it reads "The server offers
  // no shell (<reason>); its files can still be browsed." followed by CRLF.
  session->reader =
      OutputReader::start(app.events(), session_id, session->shell,
                          session->no_shell ? "The server offers no shell (" + *session->no_shell +
                                                  "); its files can still be browsed.\r\n"
                                            : std::string());
  // The write lock is held only for the insert and the count; an existing entry with the same id
  // would be replaced.
  auto sessions = sessions_.write();
  (*sessions)[session_id] = session;
  console::line(kConnect, Symbol::Ok,
                "Connection stored, total connections: " + std::to_string(sessions->size()));
}

void SSHManager::shut_down() {
  // Swapping empties the map under the write lock, so new lookups fail with not found. The
  // sessions are then ended after the lock is released, so their joins do not block other callers.
  std::map<std::string, std::shared_ptr<SSHSession>> ending;
  ending.swap(*sessions_.write());
  for (auto& [id, session] : ending) session->end();
}

// The shared pointer is copied while the read lock is held, so the caller's session stays alive
// after the lock is released even if it is disconnected at the same time.
Result<std::shared_ptr<SSHSession>> SSHManager::session(const std::string& session_id) {
  std::shared_ptr<SSHSession> found;
  {
    auto sessions = sessions_.read();
    auto it = sessions->find(session_id);
    if (it == sessions->end()) {
      return fail(AppError::not_found("Session not found: " + quote_for_error(session_id)));
    }
    found = it->second;
  }
  return found;
}

// The returned lookup holds `manager` by value and answers null for an unknown session id instead
// of an error.
ssh_wire::SessionConnection session_connections(std::shared_ptr<SSHManager> manager) {
  return [manager = std::move(manager)](
             const std::string& session_id) -> std::shared_ptr<ssh_wire::Connection> {
    auto session = manager->session(session_id);
    return session ? (*session)->handle : nullptr;
  };
}

Result<void> SSHManager::send_input(const std::string& session_id, std::string data) {
  constexpr console::Tag tag{"SSHManager::send_input", console::Stream::Out};
  console::line(tag, Symbol::Input,
                "Sending " + std::to_string(data.size()) + " bytes to session: " + session_id);
  // The map's lock is released before the send: a stalled connection must
  // not hold up the other sessions.
  auto found = session(session_id);
  if (!found) {
    console::line(tag, Symbol::Error, "Session not found: " + session_id);
    return fail(std::move(found).error());
  }
  // The size is kept before `data` is moved into the write, so the failure message can still
  // report it.
  std::size_t size = data.size();
  // Bytes on a channel without a shell make some servers drop the whole
  // connection, and the file manager's with it.
  if ((*found)->no_shell) {
    console::line(tag, Symbol::Error, "Failed to send data: the server offers no shell");
    return fail(AppError::ssh("Failed to send data: the server offers no shell"));
  }
  // The terminal sends Enter as a carriage return; a shell on plain pipes
  // reads lines, which a pty's line discipline would have made of it.
  if ((*found)->without_pty) std::replace(data.begin(), data.end(), '\r', '\n');
  if (auto sent = (*found)->shell->write(std::move(data)); !sent) {
    std::string what =
        std::to_string(size) + " bytes could not be sent: " + sent.error().to_string();
    console::line(tag, Symbol::Error, "Failed to send data: " + what);
    return fail(AppError::ssh("Failed to send data: " + what));
  }
  console::line(tag, Symbol::Ok, "Data sent successfully");
  return {};
}

Result<void> SSHManager::resize_terminal(const std::string& session_id, std::uint32_t cols,
                                         std::uint32_t rows) {
  constexpr console::Tag tag{"SSHManager::resize_terminal", console::Stream::Out};
  console::line(tag, Symbol::Resize,
                "Resizing terminal: " + std::to_string(cols) + "x" + std::to_string(rows) +
                    " for session " + session_id);
  auto found = session(session_id);
  if (!found) {
    console::line(tag, Symbol::Error, "Session not found: " + session_id);
    return fail(std::move(found).error());
  }
  if ((*found)->no_shell) return {};  // no terminal on the server to resize
  // The resize goes through the session's reader rather than the channel; a failure means it could
  // not be queued.
  if (auto queued = (*found)->reader->resize(cols, rows); !queued) {
    console::line(tag, Symbol::Error,
                  "Failed to send resize request: " + queued.error().to_string());
    return fail(AppError::ssh("Failed to send resize request: " + queued.error().to_string()));
  }
  console::line(tag, Symbol::Ok, "Resize request sent");
  return {};
}

// The session leaves the map under the write lock first, so a concurrent call on the same id gets
// not found. Teardown then happens outside the lock; when `removed` goes out of scope as the last
// holder, the destructor's `end` joins the reader.
Result<void> SSHManager::disconnect(const std::string& session_id) {
  constexpr console::Tag tag{"SSHManager::disconnect", console::Stream::Out};
  console::line(tag, Symbol::Connect, "Disconnecting session: " + session_id);
  std::shared_ptr<SSHSession> removed;
  {
    auto sessions = sessions_.write();
    auto it = sessions->find(session_id);
    if (it == sessions->end()) {
      console::line(tag, Symbol::Error, "Session not found: " + session_id);
      return fail(AppError::not_found("Session not found: " + quote_for_error(session_id)));
    }
    removed = std::move(it->second);
    sessions->erase(it);
  }
  console::line(tag, Symbol::Closed, "Disconnecting session...");
  removed->reader->stop_waiting();
  removed->handle->disconnect();
  console::line(tag, Symbol::Ok, "Session disconnected successfully");
  return {};
}

}  // namespace orvane::ssh_client
