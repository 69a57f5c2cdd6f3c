#include "commands/local_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/regular_file.h"

namespace orvane::commands {

namespace {

// Blocks this large keep a transfer near the speed of the disk and the link.
constexpr std::size_t kBlock = 1 << 20;

std::string read_failure(const IoError& error) {
  return std::string(kReadFileFailure) + error.display();
}

Result<RegularFile> open_checked(const std::string& path) {
  ORVANE_TRY(check_path(kReadFileFailure, path));
  auto file = open_regular_file(path);
  if (!file) return fail(AppError::text(read_failure(file.error())));
  return std::move(*file);
}

}  // namespace

Result<UniqueFd> open_local_file(const std::string& path) {
  return std::move(ORVANE_TRY(open_checked(path)).fd);
}

Result<std::string> read_local_file(const std::string& path) {
  auto bytes = read_regular_file(ORVANE_TRY(open_checked(path)));
  if (!bytes) return fail(AppError::text(read_failure(bytes.error())));
  return std::move(*bytes);
}

LocalFileSource::LocalFileSource(UniqueFd fd)
    : fd_(std::move(fd)), buffer_(std::make_unique_for_overwrite<char[]>(kBlock)) {}

Result<LocalFileSource> LocalFileSource::open(const std::string& path) {
  return LocalFileSource(ORVANE_TRY(open_local_file(path)));
}

Result<std::string_view> LocalFileSource::next() {
  for (;;) {
    ssize_t n = ::read(fd_.get(), buffer_.get(), kBlock);
    if (n >= 0) return std::string_view(buffer_.get(), static_cast<std::size_t>(n));
    if (errno != EINTR) return fail(AppError::text(read_failure(IoError::from_errno(errno))));
  }
}

DownloadTarget::DownloadTarget(std::string path) : path_(std::move(path)) {
  if (auto usable = check_path(kWriteFileFailure, path_); !usable) {
    failure_ = std::move(usable).error();
  } else if (auto ready = prepare(); !ready) {
    fail_with(ready.error());
  }
}

// Refuses what a write of the file in place would refuse: a folder, a file
// it may not write; never replaces a device or a FIFO. A link is replaced
// by the file, not followed, unless it leads to a folder.
Expected<void, IoError> DownloadTarget::prepare() {
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0) {
    struct stat target {};
    if (S_ISDIR(st.st_mode) ||
        (S_ISLNK(st.st_mode) && ::stat(path_.c_str(), &target) == 0 && S_ISDIR(target.st_mode))) {
      return fail(IoError::from_errno(EISDIR));
    }
    if (S_ISREG(st.st_mode)) {
      UniqueFd writable(::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (!writable) return fail(IoError::from_errno(errno));
    } else if (!S_ISLNK(st.st_mode)) {
      return fail(not_regular_file());
    }
  } else if (errno != ENOENT) {
    return fail(IoError::from_errno(errno));
  }
  auto file = PendingFile::create_beside(path_);
  if (!file) return fail(std::move(file).error());
  file_.emplace(std::move(*file));
  return {};
}

void DownloadTarget::fail_with(const IoError& error) {
  failure_ = AppError::text(std::string(kWriteFileFailure) + error.display());
  file_.reset();  // removes the temporary file
}

void DownloadTarget::write(std::string_view bytes) {
  if (!file_) return;
  if (auto written = file_->write(bytes); !written) fail_with(written.error());
}

Result<void> DownloadTarget::commit() {
  if (file_) {
    if (auto committed = file_->commit(new_file_mode(path_)); !committed) {
      fail_with(committed.error());
    }
    file_.reset();
  }
  if (failure_) return fail(std::move(*failure_));
  return {};
}

}  // namespace orvane::commands
