/*
 * Carries out the page's local file commands on this machine's paths: listing a folder, reading,
 * writing, deleting, creating and renaming. Each command first passes its path through check_path,
 * whose failure comes back with the command's own failure prefix. It then calls the POSIX or
 * std::filesystem operation directly and turns the errno or error_code into the text IoError gives
 * for it. Content to write arrives through the from_json specialization, which accepts a string, a
 * binary value or an array of byte numbers and keeps the bytes as they are. Whole-file reading
 * goes through read_local_file, so its refusals and texts match the streamed transfers.
 */
#include "commands/local_file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "commands/local_file_io.h"
#include "core/fs_util.h"
#include "core/regular_file.h"
#include "core/unique_fd.h"
#include "core/user_dirs.h"

namespace orvane {

// Builds the content from any of three JSON forms. For an array, each element must pass
// from_json<std::uint8_t>, so [0, 255] gives two bytes, while a value out of byte range or one
// that is not a number fails the whole call with that element's error.
template <>
Result<commands::LocalFileContent> from_json<commands::LocalFileContent>(const Json& j) {
  if (j.is_string()) return commands::LocalFileContent{j.get_ref<const std::string&>()};
  if (j.is_binary())
    return commands::LocalFileContent{std::string(j.get_binary().begin(), j.get_binary().end())};
  if (!j.is_array())
    return fail(AppError::text(json_detail::invalid_type(j, "a string or a sequence of bytes")));
  commands::LocalFileContent out;
  out.bytes.reserve(j.size());
  for (const auto& item : j) {
    auto byte = from_json<std::uint8_t>(item);
    if (!byte) return fail(std::move(byte).error());
    // The cast to char keeps the bit pattern of values above 127, so the stored bytes equal the
    // numbers sent.
    out.bytes.push_back(static_cast<char>(*byte));
  }
  return out;
}

}  // namespace orvane

namespace orvane::commands {

namespace fs = std::filesystem;

namespace {

// Both overloads give the same text for an errno number, so std::filesystem failures read like the
// POSIX ones.
std::string os_text(int err) {
  return IoError::from_errno(err).display();
}
std::string os_text(const std::error_code& ec) {
  return os_text(ec.value());
}

// The entry a path names itself: "link/" and "link/." resolve through the
// link, but whoever deletes them means the link.
std::string named_entry(std::string path) {
  // Strips trailing "/" and "/." repeatedly. For example "a/link/./" becomes "a/link/." and then
  // "a/link". A lone "/" is kept because the size must exceed 1, and "/." is kept because the size
  // must exceed 2.
  for (;;) {
    if (path.size() > 1 && path.back() == '/') {
      path.pop_back();
    } else if (path.size() > 2 && path.ends_with("/.")) {
      path.resize(path.size() - 2);
    } else {
      return path;
    }
  }
}

}  // namespace

// Uses lstat, so a link is described as itself: its own size and time, and never as a directory. A
// metadata failure on one entry fails the whole listing rather than skipping that entry.
Result<std::vector<file_listing::FileEntry>> get_local_directory(std::string path) {
  ORVANE_TRY(check_path("Failed to read directory: ", path));
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) return fail(AppError::text("Failed to read directory: " + os_text(ec)));
  std::vector<file_listing::FileEntry> out;
  // increment(ec) reports an error through ec instead of throwing. The loop then stops and the
  // check after it turns that into a failure, so a partial listing is never returned.
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    // A download still being written is not the user's file yet.
    if (is_temporary_name(it->path().filename().native())) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0)
      return fail(AppError::text("Failed to get metadata: " + os_text(errno)));
    file_listing::FileEntry e;
    e.name = path_text(it->path().filename());
    e.path = path_text(it->path());
    e.size = static_cast<std::uint64_t>(st.st_size);
    // A time before the epoch is shown as "Unknown" rather than formatted.
    e.modified = st.st_mtime >= 0 ? file_listing::utc_time_text(st.st_mtime) : "Unknown";
    e.is_directory = S_ISDIR(st.st_mode);  // a link is not followed
    // Only the write bits decide: no write bit for anyone gives "444", any write bit gives "666".
    // Execute bits and who may write are not shown.
    e.permissions = (st.st_mode & 0222) == 0 ? "444" : "666";
    out.push_back(std::move(e));
  }
  if (ec) return fail(AppError::text("Failed to read directory entry: " + os_text(ec)));
  // Sorting is skipped for zero or one entries, where the order cannot change.
  if (out.size() >= 2) file_listing::sort_file_entries(out);
  return out;
}

// Fails with a fixed text when home_dir finds no home folder; otherwise returns that folder as
// text.
Result<std::string> get_home_directory() {
  auto home = home_dir();
  if (!home) return fail(AppError::text("Failed to get home directory"));
  return path_text(*home);
}

Result<void> write_local_file(std::string path, LocalFileContent content) {
  const std::string failure(kWriteFileFailure);
  ORVANE_TRY(check_path(failure, path));
  // Written in place: a link is written through, the file keeps its owner
  // and mode. Only a regular file is written, so no FIFO holds the call.
  auto opened = open_regular_file_for_writing(path, 0644);
  if (!opened) return fail(AppError::text(failure + opened.error().display()));
  UniqueFd fd = std::move(*opened);
  // Truncation comes only after the open succeeded, so a refused path leaves any existing file
  // untouched.
  if (::ftruncate(fd.get(), 0) != 0) return fail(AppError::text(failure + os_text(errno)));
  std::string_view rest = content.bytes;
  // write may take only part of the bytes. The loop drops what was written and retries on EINTR
  // until all bytes are out, so empty content just leaves the file truncated to zero.
  while (!rest.empty()) {
    ssize_t n = ::write(fd.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(AppError::text(failure + os_text(errno)));
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Closing is checked because a write error can surface only at close. In that case the file is
  // left partly written.
  if (fd.close() != 0) return fail(AppError::text(failure + os_text(errno)));
  return {};
}

// unlink removes a link itself, never its target, and fails on a directory.
Result<void> delete_local_file(std::string path) {
  ORVANE_TRY(check_path("Failed to delete file: ", path));
  if (::unlink(path.c_str()) != 0)
    return fail(AppError::text("Failed to delete file: " + os_text(errno)));
  return {};
}

// Stops at the first failing path: the paths before it stay deleted and those after it are not
// touched.
Result<void> delete_local_files(std::vector<std::string> paths) {
  for (const auto& path : paths) {
    ORVANE_TRY(check_path("Failed to get metadata: ", path));
    struct stat st {};
    // stat follows links, so a link to a folder reaches the directory branch. There it is unlinked
    // as a link, and its target's contents are never removed.
    if (::stat(path.c_str(), &st) != 0)
      return fail(AppError::text("Failed to get metadata: " + os_text(errno)));
    if (S_ISDIR(st.st_mode)) {
      // For example "dir/link/" is named "dir/link", so lstat sees the link and not the folder it
      // leads to.
      std::string entry = named_entry(path);
      struct stat own {};
      if (::lstat(entry.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
        if (::unlink(entry.c_str()) != 0)
          return fail(AppError::text("Failed to delete directory: " + os_text(errno)));
        continue;
      }
      std::error_code ec;
      // remove_all removes links met inside the tree themselves and never follows them.
      fs::remove_all(entry, ec);
      if (ec) return fail(AppError::text("Failed to delete directory: " + os_text(ec)));
    } else if (::unlink(path.c_str()) != 0) {
      return fail(AppError::text("Failed to delete file: " + os_text(errno)));
    }
  }
  return {};
}

// create_directories makes any missing parents and reports no error when the folder already
// exists, so creating an existing folder succeeds.
Result<void> create_local_folder(std::string path) {
  ORVANE_TRY(check_path("Failed to create folder: ", path));
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return fail(AppError::text("Failed to create folder: " + os_text(ec)));
  // A path already taken by something that is not a folder is caught here and reported with the
  // text of EEXIST.
  if (!fs::is_directory(path, ec))
    return fail(AppError::text("Failed to create folder: " + os_text(EEXIST)));
  return {};
}

// Both paths are checked before anything moves; POSIX rename replaces a file already at new_path.
Result<void> rename_local_file(std::string old_path, std::string new_path) {
  for (const auto& path : {old_path, new_path}) {
    ORVANE_TRY(check_path("Failed to rename file: ", path));
  }
  if (::rename(old_path.c_str(), new_path.c_str()) != 0) {
    return fail(AppError::text("Failed to rename file: " + os_text(errno)));
  }
  return {};
}

// Reads through read_local_file, so the same regular-file rule and the same read failure prefix
// apply as for streamed reads.
Result<ByteArray> read_local_file_bytes(std::string path) {
  return ByteArray{ORVANE_TRY(read_local_file(path))};
}

}  // namespace orvane::commands
