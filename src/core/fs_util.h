// File helpers shared by every store that keeps a file of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "core/app_error.h"
#include "core/unique_fd.h"

namespace orvane {

// The whole file's bytes.
Expected<std::string, IoError> read_file(const std::filesystem::path& path);
// The bytes of an open file from its position to its end.
Expected<std::string, IoError> read_open_file(int fd);

// Replaces the file's content so that a reader sees either the old or the new
// file, never a torn one: the bytes go to a temporary file in the same folder,
// are flushed to disk and renamed over the old file.
Expected<void, IoError> write_file_atomic(const std::filesystem::path& path,
                                          std::string_view content, unsigned mode = 0600);

// A new file that takes the place of `target` only when committed: it is
// created exclusively, owner-only, under a random name in the target's
// folder (so the rename is atomic), and removed again if never committed.
class PendingFile {
 public:
  static Expected<PendingFile, IoError> create_beside(const std::filesystem::path& target);
  PendingFile(PendingFile&& o) noexcept
      : fd_(std::move(o.fd_)),
        path_(std::exchange(o.path_, {})),
        target_(std::move(o.target_)),
        written_(o.written_),
        flushing_from_(o.flushing_from_) {}
  PendingFile& operator=(PendingFile&&) = delete;
  ~PendingFile();

  // Appends the bytes. Every few MiB the kernel is told to start writing
  // them to disk, so the flush of `commit` finds little left to do (a 256 MiB
  // download had waited ~0.1 s in its final fsync).
  Expected<void, IoError> write(std::string_view bytes);
  // Flushes the bytes to disk, gives the file `mode` and renames it over the target.
  Expected<void, IoError> commit(unsigned mode);

 private:
  PendingFile(UniqueFd fd, std::filesystem::path path, std::filesystem::path target)
      : fd_(std::move(fd)), path_(std::move(path)), target_(std::move(target)) {}
  UniqueFd fd_;
  std::filesystem::path path_;  // empty once committed
  std::filesystem::path target_;
  std::uint64_t written_ = 0;
  std::uint64_t flushing_from_ = 0;  // written bytes before this are on their way to disk
};

// The name of a temporary file beside one named `name`: hidden, ending in
// "XXXXXX" for the random part, and within a name's limit (255 bytes)
// however long `name` is.
std::string temporary_name_template(std::string_view name);
// Whether `name` is such a temporary file's, its random part filled in: a
// file of ours still being written, which listings leave out.
bool is_temporary_name(std::string_view name);

// The process's umask, read without changing it.
unsigned process_umask();

// The mode a new file of ours gets (0644 without the process's umask bits);
// a file that already exists at `target` keeps its own permission bits.
unsigned new_file_mode(const std::filesystem::path& target);

// The operating system reads a path only up to its first NUL byte, so a path
// holding one would name another file: such a path (or URL, `what` says
// which) is refused. The error is `context` followed by the reason.
Result<void> check_path(std::string_view context, std::string_view path,
                        std::string_view what = "path");

bool is_valid_utf8(std::string_view bytes);

// How many leading bytes are valid UTF-8 (where the first invalid sequence starts).
std::size_t utf8_valid_prefix(std::string_view bytes);

// Invalid UTF-8 sequences become U+FFFD, one per maximal invalid subpart.
std::string utf8_lossy(std::string_view bytes);

// The value of one hexadecimal digit, or -1.
int hex_digit_value(char c);

// A path's text for records and messages; non-UTF-8 bytes are replaced.
std::string path_text(const std::filesystem::path& path);

// A path as a message shows it: non-UTF-8 bytes replaced and, past 200
// characters, cut in the middle with an ellipsis, so its start and its
// file name stay readable.
std::string shown_path(std::string_view path);

}  // namespace orvane
