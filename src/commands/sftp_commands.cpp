#include "commands/sftp_commands.h"

#include "core/fs_util.h"
#include "sftp_client/remote_file.h"

namespace orvane::commands {

namespace {

// A small file command: on the cached session unless a transfer holds it.
constexpr SftpSessionCache::ShortCall kChanges{.cached_when_free = true, .reads_only = false};
constexpr SftpSessionCache::ShortCall kReads{.cached_when_free = true, .reads_only = true};

bool mentions_file_exists(const sftp::Error& e) {
  return sftp::describe(e).find("File exists") != std::string::npos;
}

}  // namespace

Result<std::vector<FileEntry>> sftp_list_directory(std::string session_id, std::string path,
                                                   SftpSessionCache& sessions) {
  return sessions.run_listing(session_id, [&](sftp::Session& session) {
    return sftp_client::list_directory(session, path);
  });
}

namespace {

Result<void> transfer(
    SftpSessionCache& sessions, const std::string& session_id, const AppHandle& app,
    const std::string& transfer_id,
    const std::function<Result<void>(SharedSftpSession&, const ProgressCallback&)>& copy) {
  auto shared = ORVANE_TRY(sessions.get_sftp_session(session_id));
  TransferProgress progress(app, transfer_id);
  ORVANE_TRY(copy(*shared, std::ref(progress)));
  (void)emit_event(*app, "transfer-complete", OrderedJson{{"transfer_id", transfer_id}});
  return {};
}

}  // namespace

Result<void> sftp_download_file(std::string session_id, std::string remote_path,
                                std::string local_path, std::string transfer_id,
                                const AppHandle& app, SftpSessionCache& sessions) {
  return transfer(sessions, session_id, app, transfer_id,
                  [&](SharedSftpSession& s, const ProgressCallback& p) {
                    return sftp_client::download_file(s, remote_path, local_path, p);
                  });
}

Result<void> sftp_upload_file(std::string session_id, std::string local_path,
                              std::string remote_path, std::string transfer_id,
                              const AppHandle& app, SftpSessionCache& sessions) {
  return transfer(sessions, session_id, app, transfer_id,
                  [&](SharedSftpSession& s, const ProgressCallback& p) {
                    return sftp_client::upload_file(s, local_path, remote_path, p);
                  });
}

Result<std::string> read_remote_file(std::string session_id, std::string path,
                                     SftpSessionCache& sessions) {
  std::string content;
  auto done = sessions.run_short(session_id, kReads, [&](sftp::Session& s) -> Result<void> {
    content.clear();  // a read run again starts over
    auto file = sftp_client::RemoteFile::open(s, path);
    if (!file) {
      const auto& e = file.error();
      return fail(AppError::ssh((e.step == sftp_client::RemoteReadError::Step::Open
                                     ? "Failed to open file: "
                                     : "Failed to read file: ") +
                                e.reason));
    }
    auto read = file->read(32768, [&](std::string_view chunk) {
      content.append(chunk);
      return true;
    });
    if (!read) return fail(AppError::ssh("Failed to read file: " + read.error().reason));
    return {};
  });
  if (!done) return fail(std::move(done).error());
  if (!is_valid_utf8(content)) {
    return fail(AppError::ssh("Failed to read file: stream did not contain valid UTF-8"));
  }
  return content;
}

Result<void> write_remote_file(std::string session_id, std::string path, std::string content,
                               SftpSessionCache& sessions) {
  return sessions.run_short(session_id, kChanges, [&](sftp::Session& s) -> Result<void> {
    auto handle = s.open(path, sftp::kWrite | sftp::kCreate | sftp::kTruncate);
    if (!handle)
      return fail(AppError::ssh("Failed to create file: " + sftp::describe(handle.error())));
    bool sent = false;
    auto written = s.write_all(*handle, [&]() -> Expected<std::string, sftp::Error> {
      if (sent) return std::string();
      sent = true;
      return content;
    });
    s.close(*handle);
    if (!written)
      return fail(AppError::ssh("Failed to write file: " + sftp::describe(written.error())));
    return {};
  });
}

Result<void> sftp_create_folder(std::string session_id, std::string path,
                                SftpSessionCache& sessions) {
  return sessions.run_short(session_id, kChanges, [&](sftp::Session& s) {
    return sftp_client::create_directory(s, path);
  });
}

Result<void> sftp_upload_dir(std::string session_id, std::string local_dir, std::string remote_dir,
                             SftpSessionCache& sessions) {
  auto shared = ORVANE_TRY(sessions.get_sftp_session(session_id));
  return sftp_client::upload_directory(*shared, local_dir, remote_dir);
}

Result<void> sftp_download_dir(std::string session_id, std::string remote_dir,
                               std::string local_dir, SftpSessionCache& sessions) {
  auto shared = ORVANE_TRY(sessions.get_sftp_session(session_id));
  return sftp_client::download_directory(*shared, remote_dir, local_dir);
}

Result<void> sftp_delete(std::string session_id, std::string path, bool is_directory,
                         SftpSessionCache& sessions) {
  return sessions.run_short(session_id, kChanges, [&](sftp::Session& s) -> Result<void> {
    auto removed = is_directory ? s.rmdir(path) : s.remove(path);
    if (removed) return {};
    return fail(AppError::ssh(
        std::string(is_directory ? "Failed to delete directory: " : "Failed to delete file: ") +
        sftp::describe(removed.error())));
  });
}

Result<void> sftp_rename(std::string session_id, std::string old_path, std::string new_path,
                         SftpSessionCache& sessions) {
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
