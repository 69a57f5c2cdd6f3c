/*
 * Implements the SFTP commands, each reaching its session through a SessionCache by id. Small
 * single-file operations (read, write, make folder, delete, rename) go through run_short with one
 * of two call profiles, and the listing goes through run_listing. Transfers and whole-directory
 * copies instead take a shared session from get_sftp_session and run on it directly. Only the
 * single-file transfers report progress through TransferProgress, and they send a completion event
 * only when the copy succeeds. Delete and rename turn sftp errors into AppError::ssh messages that
 * name the failed operation.
 */
#include "commands/sftp_commands.h"

#include "commands/transfer_progress.h"
#include "core/fs_util.h"
#include "sftp_client/sftp_client.h"

namespace orvane::commands {

namespace {

// A small file command: on the cached session unless a transfer holds it.
constexpr sftp_client::SessionCache::ShortCall kChanges{.cached_when_free = true,
                                                        .reads_only = false};
// The same as kChanges but marked read-only; only read_remote_file uses it.
constexpr sftp_client::SessionCache::ShortCall kReads{.cached_when_free = true, .reads_only = true};

// Recognises an "already exists" failure by the text of its description, so it depends on the
// wording that sftp_client::describe produces.
bool mentions_file_exists(const sftp_client::Error& e) {
  return sftp_client::describe(e).find("File exists") != std::string::npos;
}

}  // namespace

Result<std::vector<file_listing::FileEntry>> sftp_list_directory(
    std::string session_id, std::string path, sftp_client::SessionCache& sessions) {
  return sessions.run_listing(session_id, [&](sftp_client::Session& session) {
    return sftp_client::list_directory(session, path);
  });
}

namespace {

// Shared body of both single-file transfers: it fetches the session, runs copy with a
// TransferProgress as its callback, and sends transfer-complete only after copy succeeds. A failed
// session lookup or copy returns early, and no complete event is sent.
Result<void> transfer(
    sftp_client::SessionCache& sessions, const std::string& session_id, const AppHandle& app,
    const std::string& transfer_id,
    const std::function<Result<void>(sftp_client::SharedSession&,
                                     const sftp_client::ProgressCallback&)>& copy) {
  auto shared = ORVANE_TRY(sessions.get_sftp_session(session_id));
  // Made just before the copy, so its clock starts now; a progress call within the first 0.1 s is
  // dropped unless it already reaches the total.
  TransferProgress progress(app, transfer_id);
  // std::ref hands over the progress object itself, so its last time and byte count carry from one
  // callback to the next instead of living in a copy.
  ORVANE_TRY(copy(*shared, std::ref(progress)));
  transfer_complete(*app, transfer_id);
  return {};
}

}  // namespace

Result<void> sftp_download_file(std::string session_id, std::string remote_path,
                                std::string local_path, std::string transfer_id,
                                const AppHandle& app, sftp_client::SessionCache& sessions) {
  return transfer(sessions, session_id, app, transfer_id,
                  [&](sftp_client::SharedSession& s, const sftp_client::ProgressCallback& p) {
                    return sftp_client::download_file(s, remote_path, local_path, p);
                  });
}

Result<void> sftp_upload_file(std::string session_id, std::string local_path,
                              std::string remote_path, std::string transfer_id,
                              const AppHandle& app, sftp_client::SessionCache& sessions) {
  return transfer(sessions, session_id, app, transfer_id,
                  [&](sftp_client::SharedSession& s, const sftp_client::ProgressCallback& p) {
                    return sftp_client::upload_file(s, local_path, remote_path, p);
                  });
}

Result<std::string> read_remote_file(std::string session_id, std::string path,
                                     sftp_client::SessionCache& sessions) {
  std::string content;
  // A read run again on a fresh session starts over.
  ORVANE_TRY(sessions.run_short(session_id, kReads, [&](sftp_client::Session& s) -> Result<void> {
    content = ORVANE_TRY(sftp_client::read_file(s, path));
    return {};
  }));
  // The whole file is refused when it is not valid UTF-8, for example a binary file, since the
  // result is handed back as text.
  if (!is_valid_utf8(content)) {
    return fail(AppError::ssh("Failed to read file: stream did not contain valid UTF-8"));
  }
  return content;
}

Result<void> write_remote_file(std::string session_id, std::string path, std::string content,
                               sftp_client::SessionCache& sessions) {
  return sessions.run_short(session_id, kChanges, [&](sftp_client::Session& s) {
    return sftp_client::write_file(s, path, content);
  });
}

Result<void> sftp_create_folder(std::string session_id, std::string path,
                                sftp_client::SessionCache& sessions) {
  return sessions.run_short(session_id, kChanges, [&](sftp_client::Session& s) {
    return sftp_client::create_directory(s, path);
  });
}

// Directory copies take the shared session as transfers do, but they report no progress and send
// no complete event.
Result<void> sftp_upload_dir(std::string session_id, std::string local_dir, std::string remote_dir,
                             sftp_client::SessionCache& sessions) {
  auto shared = ORVANE_TRY(sessions.get_sftp_session(session_id));
  return sftp_client::upload_directory(*shared, local_dir, remote_dir);
}

Result<void> sftp_download_dir(std::string session_id, std::string remote_dir,
                               std::string local_dir, sftp_client::SessionCache& sessions) {
  auto shared = ORVANE_TRY(sessions.get_sftp_session(session_id));
  return sftp_client::download_directory(*shared, remote_dir, local_dir);
}

Result<void> sftp_delete(std::string session_id, std::string path, bool is_directory,
                         sftp_client::SessionCache& sessions) {
  return sessions.run_short(session_id, kChanges, [&](sftp_client::Session& s) -> Result<void> {
    // The caller's flag alone picks rmdir or remove; the path's actual type is not looked up here.
    auto removed = is_directory ? s.rmdir(path) : s.remove(path);
    if (removed) return {};
    return fail(AppError::ssh(
        std::string(is_directory ? "Failed to delete directory: " : "Failed to delete file: ") +
        sftp_client::describe(removed.error())));
  });
}

Result<void> sftp_rename(std::string session_id, std::string old_path, std::string new_path,
                         sftp_client::SessionCache& sessions) {
  return sessions.run_short(session_id, kChanges, [&](sftp_client::Session& s) -> Result<void> {
    auto renamed = s.rename(old_path, new_path);
    if (renamed) return {};
    // An existing target gets its own message, for example when renaming a.txt to b.txt while
    // b.txt exists; any other failure keeps the sftp description after "Failed to rename: ".
    if (mentions_file_exists(renamed.error())) {
      return fail(AppError::ssh("A file or directory with that name already exists"));
    }
    return fail(AppError::ssh("Failed to rename: " + sftp_client::describe(renamed.error())));
  });
}

}  // namespace orvane::commands
