#include "shell/page_channel_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/fs_util.h"

namespace orvane::shell {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "page_channel.so";

// A folder of this user's alone: made 0700 when missing; an existing one
// must be a real folder (not a link), ours, and closed to everyone else.
Result<void> private_folder(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(AppError::text(shown_path(dir.native()) + ": " + std::strerror(errno)));
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    return fail(AppError::text(shown_path(dir.native()) + ": " + std::strerror(errno)));
  }
  if (!S_ISDIR(st.st_mode)) {
    return fail(AppError::text(shown_path(dir.native()) + " is not a folder"));
  }
  if (st.st_uid != ::geteuid()) {
    return fail(AppError::text(shown_path(dir.native()) + " belongs to another user"));
  }
  if ((st.st_mode & 077) != 0) {
    return fail(AppError::text(shown_path(dir.native()) + " is open to other users"));
  }
  return {};
}

// The web process loads from the folder well after it is checked: no other
// user may rename or replace anything on the way to it in the meantime. Each
// folder from "/" to `dir` (with no link on the way) belongs to root or to
// us, and one that others may write to carries the sticky bit, which keeps
// them from renaming what is not theirs.
Result<void> closed_to_others(const fs::path& dir) {
  fs::path at;
  for (const auto& part : dir) {
    at /= part;
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      return fail(AppError::text(shown_path(at.native()) + ": " + std::strerror(errno)));
    }
    if (!S_ISDIR(st.st_mode)) {
      return fail(AppError::text(shown_path(at.native()) + " is not a folder"));
    }
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
      return fail(AppError::text(shown_path(at.native()) + " belongs to another user"));
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
      return fail(AppError::text(shown_path(at.native()) + " can be written by other users"));
    }
  }
  return {};
}

// Whether `name` is a temporary file that write_file_atomic makes for the
// channel: another instance may be writing it now. Its random part holds no
// dot, so it never ends in ".so" and WebKit never loads it.
bool channel_being_written(const std::string& name) {
  static const std::string pattern = temporary_name_template(kFileName);
  std::size_t random = pattern.size() - 6;  // the template's trailing "XXXXXX"
  if (name.size() != pattern.size() || name.compare(0, random, pattern, 0, random) != 0) {
    return false;
  }
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(random), name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

// WebKit loads every module of the folder it is given: anything in it but
// the channel goes (a link is removed, never what it points to).
Result<void> remove_strays(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().native();
    if (name == kFileName || channel_being_written(name)) continue;
    std::error_code removed;
    fs::remove_all(it->path(), removed);
    if (removed) {
      return fail(AppError::text(shown_path(it->path().native()) + ": " + removed.message()));
    }
  }
  if (ec) return fail(AppError::text(shown_path(dir.native()) + ": " + ec.message()));
  return {};
}

// Whether the folder already holds this channel, as written by an earlier
// start: then it is not written again, which would wait on the disk.
bool already_there(const fs::path& path, std::string_view bytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 07777) != 0600 || static_cast<std::size_t>(st.st_size) != bytes.size()) {
    return false;
  }
  auto read = read_open_file(fd.get());
  return read && *read == bytes;
}

Result<fs::path> place_at(const EmbeddedFile& file, const ChannelPlace& place) {
  // WebKit gets the path as checked, with no link on it that could be
  // pointed elsewhere later.
  std::error_code ec;
  fs::path base = fs::canonical(place.base, ec);
  if (ec) {
    return fail(
        AppError::text(shown_path((place.base / place.folder).native()) + ": " + ec.message()));
  }
  fs::path top = base / place.folder;
  fs::path dir = top / ("page-channel-" + std::string(file.digest));
  ORVANE_TRY(closed_to_others(base));
  ORVANE_TRY(private_folder(top));
  ORVANE_TRY(private_folder(dir));
  ORVANE_TRY(remove_strays(dir));
  // The web process maps the module to run it, which such a mount refuses.
  struct statvfs vfs {};
  if (::statvfs(dir.c_str(), &vfs) == 0 && (vfs.f_flag & ST_NOEXEC) != 0) {
    return fail(
        AppError::text(shown_path(dir.native()) + " is on a file system that runs no programs"));
  }
  if (already_there(dir / kFileName, file.bytes)) return dir;
  auto written = write_file_atomic(dir / kFileName, file.bytes, 0600);
  if (!written) {
    return fail(
        AppError::text(shown_path((dir / kFileName).native()) + ": " + written.error().display()));
  }
  return dir;
}

}  // namespace

std::vector<ChannelPlace> channel_places_from_environment() {
  std::vector<ChannelPlace> places;
  // A relative path is no base folder (the XDG rule): it would depend on
  // the working folder of whoever reads it.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    places.push_back({runtime, "orvane"});
  }
  const char* temp = std::getenv("TMPDIR");
  places.push_back(
      {temp && temp[0] == '/' ? temp : "/tmp", "orvane-" + std::to_string(::geteuid())});
  return places;
}

Result<fs::path> place_page_channel(const EmbeddedFile& file,
                                    const std::vector<ChannelPlace>& places) {
  if (file.bytes.empty()) return fail(AppError::text("the program carries no page channel"));
  std::string reasons;
  for (const auto& place : places) {
    auto placed = place_at(file, place);
    if (placed) return placed;
    reasons += (reasons.empty() ? "" : "; ") + placed.error().to_string();
  }
  if (reasons.empty()) reasons = "no folder to write it to";
  return fail(AppError::text(reasons));
}

}  // namespace orvane::shell
