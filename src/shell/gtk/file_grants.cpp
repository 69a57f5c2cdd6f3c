/*
 * Records picked files and folders under a lock and checks paths against them lexically, with no
 * file-system access.
 */
#include "shell/gtk/file_grants.h"

namespace orvane::shell_gtk {

void FileGrants::allow(const std::filesystem::path& path, bool recursive) {
  std::lock_guard lock(mutex_);
  (recursive ? dirs_ : files_).insert(path.lexically_normal());
}

bool FileGrants::allowed(const std::filesystem::path& path) const {
  auto p = path.lexically_normal();
  std::lock_guard lock(mutex_);
  if (files_.count(p)) return true;
  for (const auto& dir : dirs_) {
    auto rel = p.lexically_relative(dir);
    // A path equal to the folder gives ".", so the folder itself is allowed. An outside path
    // starts with "..".
    if (!rel.empty() && *rel.begin() != ".." && rel.is_relative()) return true;
  }
  return false;
}

}  // namespace orvane::shell_gtk
