#include "core/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace orvane {

Expected<std::filesystem::path, std::string> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir) {
    return std::filesystem::path(found->pw_dir);
  }
  return fail(std::string("unknown path"));
}

Expected<std::filesystem::path, std::string> app_data_dir_for(std::string_view identifier) {
  // Per the XDG base directory rules, a relative value is ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    return std::filesystem::path(xdg) / identifier;
  }
  auto home = home_dir();
  if (!home) return fail(std::string("unknown path"));
  return *home / ".local" / "share" / identifier;
}

}  // namespace orvane
