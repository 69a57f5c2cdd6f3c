#include "quorvex/open_folders.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace orvane::quorvex {

namespace {

ContainerResult<UniqueFd> open_dir_at(int at, const std::string& name, bool create) {
  UniqueFd fd(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd) return fd;
  if (errno != ENOENT || !create) return fail(ContainerError::io_errno(errno));
  if (::mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(ContainerError::io_errno(errno));
  }
  fd = UniqueFd(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail(ContainerError::io_errno(errno));
  return fd;
}

}  // namespace

ContainerResult<int> OpenFolders::at(const std::vector<std::string>& parts, std::size_t depth,
                                     bool create) {
  std::size_t shared = 0;
  while (shared < path_.size() && shared < depth && path_[shared].name == parts[shared]) ++shared;
  while (path_.size() > shared) {
    if (path_.back().fd) --open_;
    path_.pop_back();
  }
  // Levels closed for the limit are opened again from the nearest open one.
  std::size_t from = shared;
  while (from > 0 && !path_[from - 1].fd) --from;
  int dir = from == 0 ? root_.get() : path_[from - 1].fd.get();
  for (std::size_t i = from; i < shared; ++i) {
    path_[i].fd = ORVANE_TRY(open_dir_at(dir, path_[i].name, create));
    ++open_;
    dir = path_[i].fd.get();
    close_shallowest_beyond_limit();
  }
  for (std::size_t i = shared; i < depth; ++i) {
    UniqueFd fd = ORVANE_TRY(open_dir_at(dir, parts[i], create));
    dir = fd.get();
    path_.push_back({parts[i], std::move(fd)});
    ++open_;
    close_shallowest_beyond_limit();
  }
  return dir;
}

void OpenFolders::close_shallowest_beyond_limit() {
  // Called after every open, so the limit holds on the way down too. The
  // deepest open level, the one just opened, is never closed: everything
  // above it is closed first.
  for (std::size_t i = 0; open_ > kMaxOpen && i + 1 < path_.size(); ++i) {
    if (path_[i].fd) {
      path_[i].fd.reset();
      --open_;
    }
  }
}

}  // namespace orvane::quorvex
