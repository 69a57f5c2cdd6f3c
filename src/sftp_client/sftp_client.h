// SFTP sessions shared by the file commands: the copies of files and trees
// (reporting progress to whoever asks), the listing, and the reads and
// writes of whole small files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "core/unique_fd.h"
#include "file_listing/file_entry.h"
#include "sftp_client/sftp_session.h"

namespace orvane::sftp_client {

// A session's lock. Whoever waits for the session to come free (the
// session cache's short calls) hears of each unlock.
class SessionMutex {
 public:
  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() {
    mutex_.unlock();
    if (unlocked_) unlocked_();
  }
  // Set before the session is shared; runs with no lock of the session held.
  void on_unlock(std::function<void()> unlocked) { unlocked_ = std::move(unlocked); }

 private:
  std::mutex mutex_;
  std::function<void()> unlocked_;
};

// One SFTP session; a whole operation holds its mutex.
struct SharedSession {
  SessionMutex mutex;
  std::unique_ptr<Session> session;
};

// Called as a copy goes on: the bytes done so far and the total.
using ProgressCallback = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Opens a channel with the "sftp" subsystem on the connection, holding its
// place as `hold` says.
Result<std::shared_ptr<SharedSession>> start_sftp_channel(ssh_wire::Connection& connection,
                                                          ssh_wire::SessionHold hold);
// Whether a start failed at once because every session the server allows
// is held and none will be given back on its own.
bool no_session_left(const AppError& error);

Result<void> download_file(SharedSession& session, const std::string& remote_path,
                           const std::string& local_path, const ProgressCallback& progress);
Result<void> upload_file(SharedSession& session, const std::string& local_path,
                         const std::string& remote_path, const ProgressCallback& progress);
// Uploads a file the caller has opened (and checked) itself.
Result<void> upload_open_file(SharedSession& session, UniqueFd in, const std::string& remote_path,
                              const ProgressCallback& progress);
// A listing on a session whose lock the caller holds.
Result<std::vector<file_listing::FileEntry>> list_directory(Session& session,
                                                            const std::string& path);

// A whole remote file, read into memory, and a whole file written, on a
// session whose lock the caller holds (the editor's small files).
Result<std::string> read_file(Session& session, const std::string& path);
Result<void> write_file(Session& session, const std::string& path, std::string_view content);

// One MKDIR; "Directory already exists" when the server says "File exists".
Result<void> create_directory(SharedSession& session, const std::string& path);
// The same on a session whose lock the caller holds.
Result<void> create_directory(Session& session, const std::string& path);
// Whole trees, depth first, each file with the single-file copies. A
// directory already on the way down (a link back to an ancestor) is skipped.
Result<void> upload_directory(SharedSession& session, const std::string& local_dir,
                              const std::string& remote_dir);
Result<void> download_directory(SharedSession& session, const std::string& remote_dir,
                                const std::string& local_dir);

}  // namespace orvane::sftp_client
