#include "containers/content_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "containers/container_format.h"
#include "core/app_error.h"

namespace orvane::quorvex {

namespace {

// Opened without waiting, so a FIFO or device swapped in since the scan is
// refused rather than waited on. Reads of a regular file never wait, so the
// flag stays: these reads are the file's only use.
Expected<UniqueFd, IoError> open_content(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return fail(IoError::from_errno(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(IoError::from_errno(errno));
  if (S_ISDIR(st.st_mode)) return fail(IoError::from_errno(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(IoError::custom("not a regular file"));
  return fd;
}

}  // namespace

ContainerResult<std::optional<Piece>> ContentReader::next_piece() {
  while (current_ < entries_.size() && entries_[current_].is_dir) ++current_;
  if (current_ == entries_.size()) return std::optional<Piece>();
  const FileEntry& entry = entries_[current_];
  Piece piece;
  piece.entry = current_;
  if (entry.size == 0) {
    piece.last_of_file = true;
    ++current_;
    return std::optional<Piece>(std::move(piece));
  }
  if (!file_) {
    const std::string& source = entry.source_path ? *entry.source_path : entry.path;
    // What the walk saw as a file may have been swapped for a FIFO or a
    // device since; such a thing is refused, never waited on.
    auto opened = open_content(source);
    if (!opened) return fail(ContainerError::io_at(std::move(opened).error(), source));
    file_ = std::move(*opened);
    // Read-ahead only matters for a file read in more than one piece.
    if (entry.size > kPieceSize) ::posix_fadvise(file_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    offset_ = 0;
  }
  piece.offset = offset_;
  std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(entry.size - offset_, kPieceSize));
  piece.bytes.resize(want);
  std::size_t got = 0;
  while (got < want) {
    ssize_t n = ::read(file_.get(), piece.bytes.data() + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return fail(
          ContainerError::io_at(errno, entry.source_path ? *entry.source_path : entry.path));
    }
    if (n == 0) {
      // The file shrank since the scan: its bytes would no longer line up
      // with the index, and the reader would give later files the wrong bytes.
      return fail(ContainerError::other("File changed while it was read: " +
                                        (entry.source_path ? *entry.source_path : entry.path)));
    }
    got += static_cast<std::size_t>(n);
  }
  offset_ += got;
  if (offset_ == entry.size) {
    file_.reset();
    piece.last_of_file = true;
    ++current_;
  }
  return std::optional<Piece>(std::move(piece));
}

}  // namespace orvane::quorvex
