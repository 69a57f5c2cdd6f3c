/*
 * Lists one folder's entry names through opendir and readdir; an empty path means the current
 * folder, and the DirCloser handle closes the folder on every return.
 */
#include "quorvex/dir_listing.h"

#include <dirent.h>

#include <memory>

namespace orvane::quorvex {

namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirCloser> d(::opendir(dir.empty() ? "." : dir.c_str()));
  if (!d) return names;
  while (dirent* e = ::readdir(d.get())) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  return names;
}

}  // namespace orvane::quorvex
