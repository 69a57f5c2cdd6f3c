/*
 * Declares the SFTP commands, each naming its session by id and reaching it through a SessionCache
 * passed in by the caller. Only the single-file download and upload also take a transfer id and an
 * AppHandle, which they use to send progress events to the page.
 */
#pragma once

#include <string>
#include <vector>

#include "core/app_handle.h"
#include "file_listing/file_entry.h"
#include "sftp_client/sftp_session_cache.h"

namespace orvane::commands {

Result<std::vector<file_listing::FileEntry>> sftp_list_directory(
    std::string session_id, std::string path, sftp_client::SessionCache& sessions);
// Both transfers take the source path before the destination, so the remote path comes first here
// and the local path comes first in the upload.
Result<void> sftp_download_file(std::string session_id, std::string remote_path,
                                std::string local_path, std::string transfer_id,
                                const AppHandle& app, sftp_client::SessionCache& sessions);
Result<void> sftp_upload_file(std::string session_id, std::string local_path,
                              std::string remote_path, std::string transfer_id,
                              const AppHandle& app, sftp_client::SessionCache& sessions);
// The result is the file's text; content that is not valid UTF-8 gives an error instead.
Result<std::string> read_remote_file(std::string session_id, std::string path,
                                     sftp_client::SessionCache& sessions);
Result<void> write_remote_file(std::string session_id, std::string path, std::string content,
                               sftp_client::SessionCache& sessions);
Result<void> sftp_upload_dir(std::string session_id, std::string local_dir, std::string remote_dir,
                             sftp_client::SessionCache& sessions);
Result<void> sftp_download_dir(std::string session_id, std::string remote_dir,
                               std::string local_dir, sftp_client::SessionCache& sessions);
Result<void> sftp_create_folder(std::string session_id, std::string path,
                                sftp_client::SessionCache& sessions);
// is_directory chooses between removing a directory and removing a file.
Result<void> sftp_delete(std::string session_id, std::string path, bool is_directory,
                         sftp_client::SessionCache& sessions);
Result<void> sftp_rename(std::string session_id, std::string old_path, std::string new_path,
                         sftp_client::SessionCache& sessions);

}  // namespace orvane::commands
