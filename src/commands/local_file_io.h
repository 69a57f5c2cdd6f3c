// Local files that a transfer streams through without holding them in
// memory, with the checks and failure texts of read_local_file_bytes and
// write_local_file, so a streamed transfer fails as the whole-file one does.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/fs_util.h"
#include "core/unique_fd.h"

namespace orvane::commands {

inline constexpr std::string_view kReadFileFailure = "Failed to read file: ";
inline constexpr std::string_view kWriteFileFailure = "Failed to write file: ";

// The file at `path` opened for reading. Only a regular file is read: a
// FIFO or a device is refused (a FIFO would hold the call until a writer
// comes, a device may never end).
Result<UniqueFd> open_local_file(const std::string& path);
// The whole file at `path`; one that keeps growing while it is read fails
// rather than filling memory.
Result<std::string> read_local_file(const std::string& path);

// A local file read in large blocks.
class LocalFileSource {
 public:
  static Result<LocalFileSource> open(const std::string& path);
  // The next bytes, empty at the end.
  Result<std::string_view> next();

 private:
  explicit LocalFileSource(UniqueFd fd);
  UniqueFd fd_;
  std::unique_ptr<char[]> buffer_;
};

// The local file a download fills. The bytes go to a temporary file beside
// `path` that replaces it only at `commit`, so a failed download leaves any
// old file as it was. A local failure is kept rather than returned: later
// bytes are dropped and `commit` answers it, so the caller can still learn
// whether the download itself worked, and which failure to report.
class DownloadTarget {
 public:
  explicit DownloadTarget(std::string path);
  void write(std::string_view bytes);
  Result<void> commit();

 private:
  Expected<void, IoError> prepare();
  void fail_with(const IoError& error);

  std::string path_;
  std::optional<PendingFile> file_;
  std::optional<AppError> failure_;  // empty while all is well
};

}  // namespace orvane::commands
