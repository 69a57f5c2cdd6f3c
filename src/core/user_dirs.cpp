/*
 * Finds the user's home, their Downloads and Documents folders, and the application's data folder,
 * with home_dir as the base of the rest. The folder lookups read the XDG user-dirs file under the
 * config folder and fall back to a fixed name under the home. They return nothing unless the
 * result is an existing directory.
 */
#include "core/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace orvane {

Result<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no limit, so a 16384-byte buffer is used then.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir) {
    return std::filesystem::path(found->pw_dir);
  }
  return fail(AppError::text("unknown path"));
}

namespace {

// Reads one entry of user-dirs.dirs: KEY="$HOME/Folder" or KEY="/abs/path".
std::optional<std::filesystem::path> user_dir(const char* key, const char* fallback) {
  auto home = home_dir();
  if (!home) return std::nullopt;
  std::filesystem::path config;
  // Only an absolute XDG_CONFIG_HOME counts; otherwise ~/.config is used.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = xdg;
  } else {
    config = *home / ".config";
  }
  std::optional<std::filesystem::path> found;
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  const std::string prefix = std::string(key) + "=\"";
  // A missing file reads no lines and leaves the fallback; a later matching line overrides an
  // earlier one.
  while (std::getline(in, line)) {
    if (!line.starts_with(prefix) || line.size() < prefix.size() + 1 || line.back() != '"')
      continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    if (value.starts_with("$HOME")) {
      // "$HOME/Music" becomes the home path followed by "/Music"; a value that is neither
      // $HOME-based nor absolute is ignored.
      found = home->string() + value.substr(5);
    } else if (value.starts_with("/")) {
      found = value;
    }
  }
  std::filesystem::path dir = found.value_or(*home / fallback);
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

}  // namespace

std::optional<std::filesystem::path> downloads_dir() {
  return user_dir("XDG_DOWNLOAD_DIR", "Downloads");
}

std::optional<std::filesystem::path> documents_dir() {
  return user_dir("XDG_DOCUMENTS_DIR", "Documents");
}

Result<std::filesystem::path> app_data_dir_for(std::string_view identifier) {
  // Per the XDG base directory rules, a relative value is ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    return std::filesystem::path(xdg) / identifier;
  }
  auto home = home_dir();
  if (!home) return fail(std::move(home).error());
  return *home / ".local" / "share" / identifier;
}

}  // namespace orvane
