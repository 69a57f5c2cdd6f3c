/*
 * Keeps the data folder and its files owner-only through POSIX calls. Folders are made 0700 and
 * files 0600 before libraries open them. An existing tree is tightened by a recursive walk that
 * works through directory descriptors, never follows links, goes at most 64 levels deep and
 * records only the first error while it carries on.
 */
#include "core/owner_only.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>

#include "core/unique_fd.h"

namespace orvane {

namespace {

constexpr mode_t kOthers = S_IRWXG | S_IRWXO;
constexpr int kMaxDepth = 64;

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Drops the group and other bits of `name` in `dir_fd` without following a
// link (a link swapped in meanwhile fails instead of being followed).
int tighten_at(int dir_fd, const char* name, const struct stat& st) {
  if ((st.st_mode & kOthers) == 0) return 0;
  // Keeps only the owner's bits; e.g. 0644 becomes 0600 and 0755 becomes 0700.
  if (::fchmodat(dir_fd, name, st.st_mode & S_IRWXU, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  return 0;
}

void walk(int dir_fd, int depth, std::optional<IoError>& first) {
  auto note = [&](int err) {
    // Only the first error is kept; later ones are dropped.
    if (err != 0 && !first) first = IoError::from_errno(err);
  };
  // fdopendir takes over the descriptor it is given, so a duplicate goes to it and dir_fd stays
  // open for the fstatat and openat calls below.
  int listing_fd = ::dup(dir_fd);
  if (listing_fd < 0) return note(errno);
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listing_fd));
  if (!dir) {
    note(errno);
    ::close(listing_fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      note(errno);
      continue;
    }
    // Symlinks end up here, because fstatat did not follow them.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;  // links, sockets, pipes
    note(tighten_at(dir_fd, entry->d_name, st));
    // Past 64 levels a folder's own mode is still tightened, but its contents are not visited.
    if (!S_ISDIR(st.st_mode) || depth >= kMaxDepth) continue;
    // O_NOFOLLOW makes a folder replaced by a link since the fstatat fail here instead of being
    // entered.
    UniqueFd sub(::openat(dir_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub) {
      note(errno);
      continue;
    }
    // Each level works relative to its parent's descriptor, not to a path.
    walk(sub.get(), depth + 1, first);
  }
}

}  // namespace

Expected<void, IoError> create_private_dir(const std::filesystem::path& dir) {
  // Tried first so the common case costs one call; ENOENT means a parent is missing.
  if (::mkdir(dir.c_str(), S_IRWXU) == 0 || errno == EEXIST) return {};
  // Only a missing parent is worth a retry; a name without a parent cannot be helped.
  if (errno != ENOENT || !dir.has_parent_path()) return fail(IoError::from_errno(errno));
  std::error_code ec;
  // Parents get the default mode under the umask; only the last folder is made 0700.
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (ec) return fail(IoError::from_errno(ec.value()));
  // EEXIST again means another process made it between the two calls.
  if (::mkdir(dir.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
    return fail(IoError::from_errno(errno));
  }
  return {};
}

Expected<void, IoError> prepare_private_file(const std::filesystem::path& path,
                                             bool tighten_existing) {
  UniqueFd created(
      ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (created) {
    // Exactly 0600, whatever the process's umask took away.
    if (::fchmod(created.get(), S_IRUSR | S_IWUSR) != 0) return fail(IoError::from_errno(errno));
    return {};
  }
  if (errno != EEXIST) return fail(IoError::from_errno(errno));
  if (!tighten_existing) return {};
  struct stat st {};
  // lstat judges a link as a link, so only a regular file at the path itself is tightened.
  if (::lstat(path.c_str(), &st) != 0) return fail(IoError::from_errno(errno));
  if (!S_ISREG(st.st_mode)) return {};
  if (int err = tighten_at(AT_FDCWD, path.c_str(), st); err != 0) {
    return fail(IoError::from_errno(err));
  }
  return {};
}

Expected<void, IoError> make_tree_private(const std::filesystem::path& dir) {
  // The folder itself is where the user keeps the data, even through a link.
  UniqueFd root(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return fail(IoError::from_errno(errno));
  std::optional<IoError> first;
  struct stat st {};
  // The root's own failure is recorded before the walk, so it is the one reported; the walk still
  // runs.
  if (::fstat(root.get(), &st) != 0) {
    first = IoError::from_errno(errno);
  } else if ((st.st_mode & kOthers) != 0 && ::fchmod(root.get(), st.st_mode & S_IRWXU) != 0) {
    first = IoError::from_errno(errno);
  }
  walk(root.get(), 0, first);
  if (first) return fail(std::move(*first));
  return {};
}

}  // namespace orvane
