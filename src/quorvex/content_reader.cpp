#include "quorvex/content_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>

#include "core/app_error.h"
#include "core/regular_file.h"
#include "quorvex/compression.h"
#include "quorvex/container_format.h"

namespace orvane::quorvex {

namespace {

const std::string& source_of(const FileEntry& entry) {
  return entry.source_path ? *entry.source_path : entry.path;
}

// Files of one piece, other than empty ones (which are never opened).
bool read_ahead_fits(const FileEntry& entry) {
  return !entry.is_dir && entry.size > 0 && entry.size <= kPieceSize;
}

// What the walk saw as a file may have been swapped for a FIFO or a device
// since; such a thing is refused, never waited on. Reads of a regular file
// never wait, so the non-blocking flag stays: these reads are its only use.
ContainerResult<UniqueFd> open_content(const std::string& source) {
  auto opened = open_regular_file(source, NonBlocking::kept);
  if (!opened) return fail(ContainerError::io_at(std::move(opened).error(), source));
  return std::move(opened->fd);
}

// Fills `bytes` whole from `fd`.
ContainerResult<void> read_exactly(int fd, std::string& bytes, const std::string& source) {
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(ContainerError::io_at(errno, source));
    if (n == 0) {
      // The file shrank since the scan: its bytes would no longer line up
      // with the index, and the reader would give later files the wrong bytes.
      return fail(ContainerError::other("File changed while it was read: " + source));
    }
    got += static_cast<std::size_t>(n);
  }
  return {};
}

ContainerResult<Piece> read_whole(const std::vector<FileEntry>& entries, std::size_t index,
                                  Compressor* compressor) {
  const FileEntry& entry = entries[index];
  UniqueFd file = ORVANE_TRY(open_content(source_of(entry)));
  Piece piece;
  piece.entry = index;
  piece.last_of_file = true;
  piece.size = static_cast<std::size_t>(entry.size);
  piece.bytes.resize(piece.size);
  ORVANE_TRY(read_exactly(file.get(), piece.bytes, source_of(entry)));
  if (compressor) {
    piece.payload = ORVANE_TRY(compressor->compress(piece.bytes));
    piece.bytes = std::string();
  }
  return piece;
}

}  // namespace

ContentReader::ContentReader(const std::vector<FileEntry>& entries, ReadAhead ahead)
    : entries_(entries), ahead_(ahead) {
  if (ahead_.threads == 0) return;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (read_ahead_fits(entries_[i])) small_.push_back(i);
  }
  if (small_.empty()) return;
  const std::size_t threads = std::min(ahead_.threads, small_.size());
  for (std::size_t i = 0; i < threads; ++i) {
    // Fewer threads when the system has none to give; with none at all the
    // reader reads every file itself, as without reading ahead.
    try {
      threads_.emplace_back([this] { read_ahead(); });
    } catch (const std::system_error&) {
      break;
    }
  }
  if (threads_.empty()) small_.clear();
}

ContentReader::~ContentReader() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    room_.notify_all();
  }
  for (auto& thread : threads_) thread.join();
}

std::size_t ContentReader::cost(std::size_t entry) const {
  return static_cast<std::size_t>(entries_[entry].size) + ReadAhead::kFileCost;
}

std::size_t ContentReader::peak_ahead() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

// Each thread claims the next file in index order once it fits the budget
// (or nothing is held), and puts its read in that file's place.
void ContentReader::read_ahead() {
  std::optional<Compressor> compressor;
  if (ahead_.compress) compressor.emplace();
  std::unique_lock lock(mutex_);
  for (;;) {
    room_.wait(lock, [&] {
      return stopping_ || claimed_ == small_.size() || held_ == 0 ||
             held_ + cost(small_[claimed_]) <= ahead_.budget;
    });
    if (stopping_ || claimed_ == small_.size()) return;
    const std::size_t slot = claimed_++;
    held_ += cost(small_[slot]);
    peak_ = std::max(peak_, held_);
    window_.emplace_back();
    lock.unlock();
    Read read = [&]() -> Read {
      try {
        return read_whole(entries_, small_[slot], compressor ? &*compressor : nullptr);
      } catch (const std::exception& e) {
        return fail(ContainerError::other(e.what()));
      }
    }();
    lock.lock();
    window_[slot - taken_] = std::move(read);
    if (slot == taken_) ready_.notify_one();
  }
}

ContentReader::Read ContentReader::take_ahead() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return !window_.empty() && window_.front().has_value(); });
  Read read = std::move(*window_.front());
  window_.pop_front();
  held_ -= cost(small_[taken_]);
  ++taken_;
  room_.notify_all();
  return read;
}

ContainerResult<std::optional<Piece>> ContentReader::next_piece() {
  while (current_ < entries_.size() && entries_[current_].is_dir) ++current_;
  if (current_ == entries_.size()) return std::optional<Piece>();
  const FileEntry& entry = entries_[current_];
  if (taken_ < small_.size() && small_[taken_] == current_) {
    ++current_;
    return std::optional<Piece>(ORVANE_TRY(take_ahead()));
  }
  Piece piece;
  piece.entry = current_;
  if (entry.size == 0) {
    piece.last_of_file = true;
    ++current_;
    return std::optional<Piece>(std::move(piece));
  }
  if (!file_) {
    file_ = ORVANE_TRY(open_content(source_of(entry)));
    // Read-ahead only matters for a file read in more than one piece.
    if (entry.size > kPieceSize) ::posix_fadvise(file_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    offset_ = 0;
  }
  piece.offset = offset_;
  piece.bytes.resize(
      static_cast<std::size_t>(std::min<std::uint64_t>(entry.size - offset_, kPieceSize)));
  piece.size = piece.bytes.size();
  ORVANE_TRY(read_exactly(file_.get(), piece.bytes, source_of(entry)));
  offset_ += piece.size;
  if (offset_ == entry.size) {
    file_.reset();
    piece.last_of_file = true;
    ++current_;
  }
  return std::optional<Piece>(std::move(piece));
}

}  // namespace orvane::quorvex
