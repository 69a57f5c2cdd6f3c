/*
 * Checks stored entry paths and writes restored entries under one destination directory through
 * directory descriptors. entry_components splits a path into plain components and refuses absolute
 * paths, "..", NULs and a leading drive prefix. RestoreTree then walks from its root descriptor
 * one component at a time with O_NOFOLLOW, so a symlink along the way fails instead of being
 * followed. set_metadata applies the mode and modification time as a best effort and skips
 * anything missing or of the wrong type.
 */
#include "containers/restore_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace orvane::quorvex {

namespace {

bool is_drive_prefix(std::string_view part) {
  return part.size() >= 2 && part[1] == ':' &&
         ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

// Opens one component as a directory without following a link. With create, a missing one is made
// with mode 0700 and opened again; EEXIST from mkdirat is accepted in case the name appeared in
// between.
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

ContainerResult<std::vector<std::string>> entry_components(std::string_view path) {
  std::vector<std::string> parts;
  auto traversal = [&] { return ContainerError::path_traversal(std::string(path)); };
  // A leading slash or backslash is refused; both separators count alike, so "a\b" and "a/b" give
  // the same parts.
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return fail(traversal());
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t sep = path.find_first_of("/\\", start);
    if (sep == std::string_view::npos) sep = path.size();
    std::string_view part = path.substr(start, sep - start);
    // A NUL would end the name the system sees early.
    if (part == ".." || part.find('\0') != std::string_view::npos ||
        (parts.empty() && is_drive_prefix(part))) {
      return fail(traversal());
    }
    // Empty and "." parts are dropped, so "a//./b/" gives [a, b], while "" or "." gives no parts,
    // meaning the destination itself; a drive prefix is refused only as the first part.
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = sep + 1;
  }
  return parts;
}

bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
         !is_drive_prefix(name);
}

// Keeps only the permission bits. A directory always gets owner rwx and gains search for group or
// others where they can read, so 0644 becomes 0755. A file that anyone can write is made writable
// by its owner, so 0020 becomes 0220 and 0444 stays as it is.
unsigned restored_mode(const FileEntry& entry) {
  unsigned mode = entry.mode & 0777;
  if (entry.is_dir) {
    mode |= 0700;
    if (mode & 0040) mode |= 0010;
    if (mode & 0004) mode |= 0001;
    return mode;
  }
  if (mode & 0222) mode |= 0200;
  return mode;
}

ContainerResult<RestoreTree> RestoreTree::open(const std::string& destination) {
  std::error_code ec;
  // An empty destination means the current directory.
  std::filesystem::create_directories(destination.empty() ? "." : destination, ec);
  if (ec) return fail(ContainerError::io_errno(ec.value()));
  UniqueFd fd(
      ::open(destination.empty() ? "." : destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(ContainerError::io_errno(errno));
  return RestoreTree(std::move(fd));
}

ContainerResult<UniqueFd> RestoreTree::parent_dir(const std::vector<std::string>& parts,
                                                  bool create) {
  // Duplicated so the walk can replace dir without closing root_.
  UniqueFd dir(::dup(root_.get()));
  if (!dir) return fail(ContainerError::io_errno(errno));
  // Opens every component but the last: for [a, b, c] it opens a, then b, and returns b.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    dir = ORVANE_TRY(open_dir_at(dir.get(), parts[i], create));
  }
  return dir;
}

ContainerResult<void> RestoreTree::create_dir(const std::vector<std::string>& parts) {
  if (parts.empty()) return {};  // the destination itself
  UniqueFd parent = ORVANE_TRY(parent_dir(parts, true));
  ORVANE_TRY(open_dir_at(parent.get(), parts.back(), true));
  return {};
}

ContainerResult<UniqueFd> RestoreTree::create_file(const std::vector<std::string>& parts) {
  // No parts would name the destination itself, so writing a file there is refused as a directory.
  if (parts.empty()) return fail(ContainerError::io_errno(EISDIR));
  UniqueFd parent = ORVANE_TRY(parent_dir(parts, true));
  const char* name = parts.back().c_str();
  // Replacing means a new file: a read-only file from an earlier restore,
  // or a link, is unlinked rather than written through.
  if (::unlinkat(parent.get(), name, 0) != 0 && errno != ENOENT) {
    return fail(ContainerError::io_errno(errno));
  }
  UniqueFd fd(
      ::openat(parent.get(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return fail(ContainerError::io_errno(errno));
  return fd;
}

void RestoreTree::set_metadata(const std::vector<std::string>& parts, const FileEntry& entry) {
  UniqueFd item;
  if (parts.empty()) {
    item = UniqueFd(::dup(root_.get()));
  } else {
    // Nothing is created here: a parent that is missing now means there is nothing to set.
    auto parent = parent_dir(parts, false);
    if (!parent) return;
    // O_NONBLOCK keeps a FIFO at this name from blocking the open; the type check below then skips
    // it.
    item = UniqueFd(::openat(parent->get(), parts.back().c_str(),
                             O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  }
  if (!item) return;
  struct stat st {};
  if (::fstat(item.get(), &st) != 0) return;
  // Skipped when the item's type differs from the entry's, or when it is neither a regular file
  // nor a directory; the results of fchmod and futimens below are not checked.
  if (S_ISDIR(st.st_mode) != entry.is_dir || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) return;
  ::fchmod(item.get(), restored_mode(entry));
  struct timespec times[2];
  // UTIME_OMIT leaves the access time untouched; only the modification time is set.
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(entry.modified.seconds);
  times[1].tv_nsec = static_cast<long>(entry.modified.nanos);
  ::futimens(item.get(), times);
}

}  // namespace orvane::quorvex
