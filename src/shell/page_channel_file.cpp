#include "shell/page_channel_file.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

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

Result<fs::path> place_at(const EmbeddedFile& file, const ChannelPlace& place) {
  fs::path top = place.base / place.folder;
  fs::path dir = top / ("page-channel-" + std::string(file.digest));
  ORVANE_TRY(private_folder(top));
  ORVANE_TRY(private_folder(dir));
  // The web process maps the module to run it, which such a mount refuses.
  struct statvfs vfs {};
  if (::statvfs(dir.c_str(), &vfs) == 0 && (vfs.f_flag & ST_NOEXEC) != 0) {
    return fail(
        AppError::text(shown_path(dir.native()) + " is on a file system that runs no programs"));
  }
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
