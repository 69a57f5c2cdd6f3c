#include "commands/sftp_commands.h"

#include "commands/transfer_progress.h"
#include "core/fs_util.h"
#include "sftp_client/sftp_client.h"

namespace orvane::commands {

namespace {

// A small file command: on the cached session unless a transfer holds it.
constexpr sftp::SessionCache::ShortCall kChanges{.cached_when_free = true, .reads_only = false};
constexpr sftp::SessionCache::ShortCall kReads{.cached_when_free = true, .reads_only = true};

bool mentions_file_exists(const sftp::Error& e) {
  return sftp::describe(e).find("File exists") != std::string::npos;
}

}  // namespace

Result<std::vector<file_listing::FileEntry>> sftp_list_directory(std::string session_id,
                                                                 std::string path,
                                                                 sftp::SessionCache& sessions) {
  return sessions.run_listing(
      session_id, [&](sftp::Session& session) { return sftp::list_directory(session, path); });
}

namespace {

Result<void> transfer(
    sftp::SessionCache& sessions, const std::string& session_id, const AppHandle& app,
    const std::string& transfer_id,
    const std::function<Result<void>(sftp::SharedSession&, const sftp::ProgressCallback&)>& copy) {
  auto shared = ORVANE_TRY(sessions.get_sftp_session(session_id));
  TransferProgress progress(app, transfer_id);
  ORVANE_TRY(copy(*shared, std::ref(progress)));
  transfer_complete(*app, transfer_id);
  return {};
}

}  // namespace

Result<void> sftp_download_file(std::string session_id, std::string remote_path,
                                std::string local_path, std::string transfer_id,
                                const AppHandle& app, sftp::SessionCache& sessions) {
  return transfer(sessions, session_id, app, transfer_id,
                  [&](sftp::SharedSession& s, const sftp::ProgressCallback& p) {
                    return sftp::download_file(s, remote_path, local_path, p);
                  });
}

Result<void> sftp_upload_file(std::string session_id, std::string local_path,
                              std::string remote_path, std::string transfer_id,
                              const AppHandle& app, sftp::SessionCache& sessions) {
  return transfer(sessions, session_id, app, transfer_id,
                  [&](sftp::SharedSession& s, const sftp::ProgressCallback& p) {
                    return sftp::upload_file(s, local_path, remote_path, p);
                  });
}

Result<std::string> read_remote_file(std::string session_id, std::string path,
                                     sftp::SessionCache& sessions) {
  std::string content;
  // A read run again on a fresh session starts over.
  ORVANE_TRY(sessions.run_short(session_id, kReads, [&](sftp::Session& s) -> Result<void> {
    content = ORVANE_TRY(sftp::read_file(s, path));
    return {};
  }));
  if (!is_valid_utf8(content)) {
    return fail(AppError::ssh("Failed to read file: stream did not contain valid UTF-8"));
  }
  return content;
}

Result<void> write_remote_file(std::string session_id, std::string path, std::string content,
                               sftp::SessionCache& sessions) {
  return sessions.run_short(session_id, kChanges,
                            [&](sftp::Session& s) { return sftp::write_file(s, path, content); });
}

Result<void> sftp_create_folder(std::string session_id, std::string path,
                                sftp::SessionCache& sessions) {
  return sessions.run_short(session_id, kChanges,
                            [&](sftp::Session& s) { return sftp::create_directory(s, path); });
}

Result<void> sftp_upload_dir(std::string session_id, std::string local_dir, std::string remote_dir,
                             sftp::SessionCache& sessions) {
  auto shared = ORVANE_TRY(sessions.get_sftp_session(session_id));
  return sftp::upload_directory(*shared, local_dir, remote_dir);
}

Result<void> sftp_download_dir(std::string session_id, std::string remote_dir,
                               std::string local_dir, sftp::SessionCache& sessions) {
  auto shared = ORVANE_TRY(sessions.get_sftp_session(session_id));
  return sftp::download_directory(*shared, remote_dir, local_dir);
}

Result<void> sftp_delete(std::string session_id, std::string path, bool is_directory,
                         sftp::SessionCache& sessions) {
  return sessions.run_short(session_id, kChanges, [&](sftp::Session& s) -> Result<void> {
    auto removed = is_directory ? s.rmdir(path) : s.remove(path);
    if (removed) return {};
    return fail(AppError::ssh(
        std::string(is_directory ? "Failed to delete directory: " : "Failed to delete file: ") +
        sftp::describe(removed.error())));
  });
}

Result<void> sftp_rename(std::string session_id, std::string old_path, std::string new_path,
                         sftp::SessionCache& sessions) {
  return sessions.run_short(session_id, kChanges, [&](sftp::Session& s) -> Result<void> {
    auto renamed = s.rename(old_path, new_path);
    if (renamed) return {};
    if (mentions_file_exists(renamed.error())) {
      return fail(AppError::ssh("A file or directory with that name already exists"));
    }
    return fail(AppError::ssh("Failed to rename: " + sftp::describe(renamed.error())));
  });
}

}  // namespace orvane::commands
