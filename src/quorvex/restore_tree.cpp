#include "quorvex/restore_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "core/exit_cleanup.h"
#include "core/fs_util.h"
#include "core/regular_file.h"
#include "core/secure_random.h"

namespace orvane::quorvex {

namespace {

bool is_drive_prefix(std::string_view part) {
  return part.size() >= 2 && part[1] == ':' &&
         ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

// A file is renamed over what is at its path: a FIFO, a device or a socket
// there is refused and left as it is.
ContainerResult<void> refuse_special(int parent, const std::string& name) {
  if (auto refused = refuse_special_file_at(parent, name); !refused) {
    return fail(ContainerError::io(std::move(refused).error()));
  }
  return {};
}

}  // namespace

ContainerResult<std::vector<std::string>> entry_components(std::string_view path) {
  std::vector<std::string> parts;
  auto traversal = [&] { return ContainerError::path_traversal(std::string(path)); };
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

unsigned restored_mode(const FileEntry& entry, unsigned mask) {
  unsigned mode = entry.mode & 0777;
  if (entry.is_dir) {
    mode |= 0700;
    if (mode & 0040) mode |= 0010;
    if (mode & 0004) mode |= 0001;
    // The owner keeps a folder it must still enter to restore into.
    return (mode & ~mask) | 0700;
  }
  if (mode & 0222) mode |= 0200;
  return mode & ~mask;
}

ContainerResult<void> check_free_space(const std::string& destination,
                                       const std::vector<FileEntry>& entries) {
  // The destination may not exist yet: its nearest existing folder is where
  // its files will go.
  std::filesystem::path at = destination.empty() ? "." : destination;
  struct statvfs fs {};
  while (::statvfs(at.c_str(), &fs) != 0) {
    // Whatever else stops the look-up, creating the destination reports it.
    if ((errno != ENOENT && errno != ENOTDIR) || at == at.parent_path()) return {};
    at = at.has_parent_path() ? at.parent_path() : ".";
  }
  const std::uint64_t block = fs.f_bsize > 0 ? fs.f_bsize : 1;
  const std::uint64_t free = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  std::uint64_t needed = 0;
  for (const auto& entry : entries) {
    if (entry.is_dir) continue;
    // Whole blocks, as the file system gives them; a size near the top of
    // the range cannot fit anywhere.
    std::uint64_t blocks = entry.size / block + (entry.size % block != 0);
    if (blocks > (UINT64_MAX - needed) / block) {
      needed = UINT64_MAX;
      break;
    }
    needed += blocks * block;
  }
  if (needed <= free) return {};
  return fail(ContainerError::other("Not enough free space to restore to " + destination + ": " +
                                    std::to_string(needed) + " bytes needed, " +
                                    std::to_string(free) + " bytes free"));
}

ContainerResult<RestoreTree> RestoreTree::open(const std::string& destination) {
  std::error_code ec;
  std::filesystem::create_directories(destination.empty() ? "." : destination, ec);
  if (ec) return fail(ContainerError::io_errno(ec.value()));
  UniqueFd fd(
      ::open(destination.empty() ? "." : destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(ContainerError::io_errno(errno));
  return RestoreTree(std::move(fd));
}

ContainerResult<int> RestoreTree::parent_dir(const std::vector<std::string>& parts, bool create) {
  return folders_.at(parts, parts.empty() ? 0 : parts.size() - 1, create);
}

void RestoreTree::random_letters(char* out) {
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t kCount = 6;
  if (random_used_ + kCount > random_pool_.size()) {
    random_pool_.resize(4096);
    fill_random(random_pool_.data(), random_pool_.size());
    random_used_ = 0;
  }
  for (std::size_t i = 0; i < kCount; ++i) {
    out[i] = kLetters[random_pool_[random_used_++] % kLetters.size()];
  }
}

ContainerResult<void> RestoreTree::create_dir(const std::vector<std::string>& parts) {
  // The folder stays open for the items that follow it.
  ORVANE_TRY(folders_.at(parts, parts.size(), true));
  return {};
}

ContainerResult<UniqueFd> RestoreTree::create_file(const std::vector<std::string>& parts) {
  if (parts.empty()) return fail(ContainerError::io_errno(EISDIR));
  const int parent = ORVANE_TRY(parent_dir(parts, true));
  constexpr int kNew = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  // Where nothing is in the way the file is made under its own name: no
  // existing item to keep, and no rename to pay for.
  if (UniqueFd fd(::openat(parent, parts.back().c_str(), kNew, 0600)); fd) {
    unfinished_ = Unfinished{parts, "", {}};
    return fd;
  }
  if (errno != EEXIST) return fail(ContainerError::io_errno(errno));
  ORVANE_TRY(refuse_special(parent, parts.back()));
  std::string name = temporary_name_template(parts.back());
  // Its folder's path, for an end of the program that cuts the restore:
  // the replacement half written goes, the item it was to replace stays.
  std::error_code unknown;
  const auto folder =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(parent), unknown);
  for (int attempt = 0; attempt < 100; ++attempt) {
    random_letters(name.data() + name.size() - 6);
    UniqueFd fd;
    int error = 0;
    create_file_removed_at_exit([&]() -> std::optional<std::filesystem::path> {
      fd = UniqueFd(::openat(parent, name.c_str(), kNew, 0600));
      error = errno;
      if (!fd || unknown) return std::nullopt;
      return folder / name;
    });
    if (fd) {
      auto path = unknown ? std::filesystem::path() : folder / name;
      unfinished_ = Unfinished{parts, std::move(name), std::move(path)};
      return fd;
    }
    if (error != EEXIST) return fail(ContainerError::io_errno(error));
  }
  return fail(ContainerError::io_errno(EEXIST));
}

ContainerResult<void> RestoreTree::commit_file() {
  if (!unfinished_) return {};
  if (!unfinished_->temporary.empty()) {
    const int parent = ORVANE_TRY(parent_dir(unfinished_->parts, false));
    // A link or a read-only file at the target is replaced, never written
    // through; a special file put there since the file was begun is not.
    // When this fails the temporary file is still unfinished and goes with
    // the tree.
    ORVANE_TRY(refuse_special(parent, unfinished_->parts.back()));
    if (::renameat(parent, unfinished_->temporary.c_str(), parent,
                   unfinished_->parts.back().c_str()) != 0) {
      return fail(ContainerError::io_errno(errno));
    }
    forget_file_at_exit(unfinished_->removed_at_exit);
  }
  unfinished_.reset();
  return {};
}

RestoreTree::RestoreTree(RestoreTree&& other) noexcept
    : folders_(std::move(other.folders_)),
      unfinished_(std::exchange(other.unfinished_, std::nullopt)),
      random_pool_(std::move(other.random_pool_)),
      random_used_(other.random_used_) {}

RestoreTree::~RestoreTree() {
  // A file made under its own name keeps what was written of it; one meant
  // to replace an existing item goes, and that item stays whole.
  if (!unfinished_ || unfinished_->temporary.empty()) return;
  if (auto parent = parent_dir(unfinished_->parts, false)) {
    ::unlinkat(*parent, unfinished_->temporary.c_str(), 0);
  }
  forget_file_at_exit(unfinished_->removed_at_exit);
}

void RestoreTree::set_metadata(const std::vector<std::string>& parts, const FileEntry& entry,
                               unsigned mask) {
  UniqueFd item;
  if (parts.empty()) {
    item = UniqueFd(::dup(folders_.root()));
  } else {
    auto parent = parent_dir(parts, false);
    if (!parent) return;
    item = UniqueFd(
        ::openat(*parent, parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  }
  if (!item) return;
  struct stat st {};
  if (::fstat(item.get(), &st) != 0) return;
  if (S_ISDIR(st.st_mode) != entry.is_dir || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) return;
  apply_metadata(item.get(), entry, mask);
}

void RestoreTree::apply_metadata(int fd, const FileEntry& entry, unsigned mask) {
  ::fchmod(fd, restored_mode(entry, mask));
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(entry.modified.seconds);
  times[1].tv_nsec = static_cast<long>(entry.modified.nanos);
  ::futimens(fd, times);
}

}  // namespace orvane::quorvex
