// SFTP sessions shared by the file commands, the copy routines with their
// progress events, and the directory listing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "core/app_handle.h"
#include "core/json_io.h"
#include "core/unique_fd.h"
#include "sftp_client/sftp_session.h"

namespace orvane {

// One SFTP session; a whole operation holds its mutex.
struct SharedSftpSession {
  std::mutex mutex;
  std::unique_ptr<sftp::Session> session;
};

struct FileEntry {
  std::string name;
  std::string path;
  std::uint64_t size = 0;
  std::string modified;  // UTC "%Y-%m-%d %H:%M:%S", or "Unknown"
  bool is_directory = false;
  std::string permissions;
};
ORVANE_RECORD(FileEntry, field("name", &FileEntry::name), field("path", &FileEntry::path),
              field("size", &FileEntry::size), field("modified", &FileEntry::modified),
              field("is_directory", &FileEntry::is_directory),
              field("permissions", &FileEntry::permissions))

// Directories first, then by the name's full Unicode lower case; stable.
void sort_file_entries(std::vector<FileEntry>& entries);
// A list's JSON text, the same as the dump of its tree of values, written
// straight from the records: listings run to tens of thousands of entries.
std::string json_text(const std::vector<FileEntry>& entries);
std::string utc_time_text(std::int64_t unix_seconds);

using ProgressCallback = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Turns copy progress into `transfer-progress` events, at most one per 0.1 s
// and always when the copy reaches its total.
class TransferProgress {
 public:
  TransferProgress(AppHandle app, std::string transfer_id)
      : app_(std::move(app)), transfer_id_(std::move(transfer_id)) {}
  void operator()(std::uint64_t bytes, std::uint64_t total);

 private:
  AppHandle app_;
  std::string transfer_id_;
  std::chrono::steady_clock::time_point last_time_ = std::chrono::steady_clock::now();
  std::uint64_t last_bytes_ = 0;
};

std::string format_speed(std::uint64_t bytes_per_second);
std::uint32_t progress_percent(std::uint64_t bytes, std::uint64_t total);

namespace sftp_client {

// Opens a channel with the "sftp" subsystem on the connection.
Result<std::shared_ptr<SharedSftpSession>> start_sftp_channel(ssh::Connection& connection);

Result<void> download_file(SharedSftpSession& session, const std::string& remote_path,
                           const std::string& local_path, const ProgressCallback& progress);
Result<void> upload_file(SharedSftpSession& session, const std::string& local_path,
                         const std::string& remote_path, const ProgressCallback& progress);
// Uploads a file the caller has opened (and checked) itself.
Result<void> upload_open_file(SharedSftpSession& session, UniqueFd in,
                              const std::string& remote_path, const ProgressCallback& progress);
// A listing on a session whose lock the caller holds.
Result<std::vector<FileEntry>> list_directory(sftp::Session& session, const std::string& path);

// One MKDIR; "Directory already exists" when the server says "File exists".
Result<void> create_directory(SharedSftpSession& session, const std::string& path);
// The same on a session whose lock the caller holds.
Result<void> create_directory(sftp::Session& session, const std::string& path);
// Whole trees, depth first, each file with the single-file copies. A
// directory already on the way down (a link back to an ancestor) is skipped.
Result<void> upload_directory(SharedSftpSession& session, const std::string& local_dir,
                              const std::string& remote_dir);
Result<void> download_directory(SharedSftpSession& session, const std::string& remote_dir,
                                const std::string& local_dir);

}  // namespace sftp_client
}  // namespace orvane
