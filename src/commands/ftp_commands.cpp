/*
 * Carries the FTP commands. ftp_connect checks the saved server and its credentials, opens and
 * logs in a connection within one deadline, and registers it under the session id. Every other
 * command finds that session in the registry and runs under its mutex, so commands on one session
 * run one at a time. on_session turns each client failure into an FTP error prefixed with the
 * command's own text. Downloads and uploads either carry the bytes in the call or stream them to
 * or from a local file.
 */
#include "commands/ftp_commands.h"

#include <algorithm>

#include "commands/command_frame.h"
#include "commands/local_file_io.h"
#include "ftp_client/ftp_registry.h"
#include "server_manager/server_manager.h"
#include "state/profile_member.h"

namespace orvane::commands {

namespace {

using ftp_client::FtpConnection;

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string ascii_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Runs `op` on the session under its lock; a failure becomes the FTP error
// `failure` followed by the client's text.
template <typename Op>
auto on_session(const std::string& id, std::string_view failure, Op op)
    -> Result<typename std::invoke_result_t<Op, FtpConnection&>::value_type> {
  // A missing session fails before any lock is taken.
  auto session = ftp_client::session_registry().find(id);
  if (!session) return fail(AppError::ftp("Session not found"));
  // Held for the whole of `op`, so a try_lock in ftp_disconnect fails while a command is running.
  std::lock_guard lock(session->mutex);
  auto result = op(*session->connection);
  if (!result) return fail(AppError::ftp(std::string(failure) + result.error().to_string()));
  // An op that answers Result<void> has no value to move out, so the empty success is answered
  // instead.
  if constexpr (std::is_void_v<typename decltype(result)::value_type>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace

Result<void> ftp_connect(std::string session_id, std::string server_id, state::AppState& state) {
  // Each ORVANE_TRY answers the first failure; the address check runs before any credentials are
  // fetched.
  auto servers = ORVANE_TRY(state::profile_member<server_manager::ServerManager>(state));
  auto server = ORVANE_TRY(servers->get_server(server_id));
  ORVANE_TRY(server_manager::check_server_address(server.host, server.port, server.username));
  auto credentials = ORVANE_TRY(servers->get_credentials(server_id));
  // Checked before the protocol, so an FTPS record with no password fails here first.
  if (!credentials.password) return fail(AppError::text("Password is required for FTP connection"));
  // A record saying FTPS, in any letter case, never logs in over plain FTP.
  if (ascii_lower(server.protocol) == "ftps") {
    return fail(
        AppError::ftp("FTPS is not yet supported in this version. Please use FTP or "
                      "SSH/SFTP instead."));
  }
  auto& registry = ftp_client::session_registry();
  // A user name or password that cannot go on one command line is refused before any socket is
  // opened.
  if (!ftp_client::fits_command_line(server.username) ||
      !ftp_client::fits_command_line(*credentials.password)) {
    return fail(AppError::ftp("Login failed: text holds CR, LF or NUL"));
  }
  // Connecting, the greeting and the whole login share one limit.
  const auto limit = registry.time_limit();
  // For example, with a 30-second limit started at time T, the login must finish by T+30 s however
  // long the connect took.
  const auto deadline = ftp_client::Clock::now() + limit;
  auto connection = FtpConnection::open(server.host, server.port, limit, deadline);
  if (!connection)
    return fail(AppError::ftp("Failed to connect: " + connection.error().to_string()));
  // A failed login answers without registering the connection.
  if (auto login = (*connection)->login(server.username, *credentials.password, deadline); !login) {
    return fail(AppError::ftp("Login failed: " + login.error().to_string()));
  }
  (*connection)
      ->set_mode(server.use_passive_mode.value_or(true) ? ftp_client::DataMode::Passive
                                                        : ftp_client::DataMode::Active);
  // Passive mode is the default when the record leaves use_passive_mode unset. Only a logged-in
  // connection with its mode set is registered.
  registry.insert(session_id, std::move(*connection));
  return {};
}

Result<void> ftp_disconnect(std::string session_id) {
  // Never waits behind a running command: that command is ended instead,
  // with no QUIT in the middle of its exchange.
  if (auto session = ftp_client::session_registry().remove(session_id)) {
    // The lock is taken only if it is free, and then QUIT is sent; otherwise the running command
    // is aborted.
    if (std::unique_lock lock(session->mutex, std::try_to_lock); lock) {
      session->connection->quit();
    } else {
      session->connection->abort();
    }
  }
  // An unknown session id is not an error.
  return {};
}

Result<std::vector<ftp_client::FtpFile>> ftp_list_directory(std::string session_id,
                                                            std::string path) {
  auto session = ftp_client::session_registry().find(session_id);
  if (!session) return fail(AppError::ftp("Session not found"));
  // Locked here directly and held across the directory change, the listing and its parsing, so no
  // other command moves the working directory between them.
  std::lock_guard lock(session->mutex);
  auto& connection = *session->connection;
  // The session's working directory stays at `path` after the call.
  if (auto cwd = connection.change_directory(path); !cwd) {
    return fail(AppError::ftp("Failed to change directory: " + cwd.error().to_string()));
  }
  auto text = connection.list();
  if (!text) return fail(AppError::ftp("Failed to list directory: " + text.error().to_string()));
  auto files = ftp_client::parse_listing(*text, path);
  if (!files) return fail(AppError::ftp("Failed to list directory: " + files.error().to_string()));
  return std::move(*files);
}

Result<std::optional<ByteArray>> ftp_download_file(std::string session_id, std::string remote_path,
                                                   std::optional<std::string> local_path) {
  // Without a local path, the whole file is answered as bytes.
  if (!local_path) {
    auto bytes = on_session(session_id, "Failed to download: ", [&](FtpConnection& c) {
      return c.retrieve(remote_path);
    });
    if (!bytes) return fail(std::move(bytes).error());
    return ByteArray{std::move(*bytes)};
  }
  // The download's own failure comes first, the local one only after the
  // server confirmed the file: the order of a download then a local write.
  std::optional<DownloadTarget> target;
  auto done = on_session(session_id, "Failed to download: ", [&](FtpConnection& c) {
    // Constructed inside the call, so an unknown session never creates the target.
    target.emplace(*local_path);
    return c.retrieve(remote_path, [&](std::string_view block) -> Result<void> {
      target->write(block);  // a local failure answers after the server's own verdict
      return {};
    });
  });
  // A server failure answers before commit, so the target is never committed.
  if (!done) return fail(std::move(done).error());
  // Commit runs after on_session has released the session lock.
  ORVANE_TRY(target->commit());
  // Null tells the caller that the bytes went to the local file.
  return std::nullopt;
}

Result<void> ftp_upload_file(std::string session_id, std::string remote_path,
                             std::optional<std::vector<std::uint8_t>> content,
                             std::optional<std::string> local_path) {
  constexpr std::string_view kName = "ftp_upload_file";
  // Giving both is refused before any session lookup.
  if (content && local_path) {
    return fail(
        AppError::text(wrap_argument_error("content", kName, "not taken together with localPath")));
  }
  if (content) {
    return on_session(session_id, "Failed to upload: ", [&](FtpConnection& c) {
      return c.store(remote_path, *content);
    });
  }
  // Giving neither is reported as the missing content key.
  if (!local_path) {
    return fail(AppError::text(wrap_argument_error(
        "content", kName, "command ftp_upload_file missing required key content")));
  }
  // The local file is opened first, as a read of it came before the upload.
  auto source = ORVANE_TRY(LocalFileSource::open(*local_path));
  // The read error is kept aside because on_session would rewrap it as an FTP error; answering it
  // directly gives the local error as read_local_file_bytes reports it.
  std::optional<AppError> read_failure;
  auto done = on_session(session_id, "Failed to upload: ", [&](FtpConnection& c) {
    return c.store(remote_path, [&]() -> Result<std::string_view> {
      auto block = source.next();
      // The failed block is still returned to store.
      if (!block) read_failure = block.error();
      return block;
    });
  });
  // A read failure takes precedence over whatever the upload answered.
  if (read_failure) return fail(std::move(*read_failure));
  return done;
}

// The remaining commands are one call each under on_session and differ only in their failure
// prefix.
Result<void> ftp_delete_file(std::string session_id, std::string path) {
  return on_session(session_id,
                    "Failed to delete: ", [&](FtpConnection& c) { return c.delete_file(path); });
}

Result<void> ftp_delete_directory(std::string session_id, std::string path) {
  return on_session(session_id, "Failed to delete directory: ", [&](FtpConnection& c) {
    return c.remove_directory(path);
  });
}

Result<void> ftp_create_directory(std::string session_id, std::string path) {
  return on_session(session_id, "Failed to create directory: ", [&](FtpConnection& c) {
    return c.make_directory(path);
  });
}

Result<void> ftp_rename(std::string session_id, std::string from, std::string to) {
  return on_session(session_id,
                    "Failed to rename: ", [&](FtpConnection& c) { return c.rename(from, to); });
}

}  // namespace orvane::commands
