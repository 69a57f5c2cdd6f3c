#include "core/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace orvane {

namespace {

constexpr const char* kNotRegular = "not a regular file";

// Reads and writes of a regular file never wait anyway; the flag goes so
// that nothing later mistakes the file for a non-blocking stream.
Expected<void, IoError> clear_non_blocking(int fd) {
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    return fail(IoError::from_errno(errno));
  }
  return {};
}

}  // namespace

std::uint64_t growth_cap(std::uint64_t size) {
  std::uint64_t margin = std::max<std::uint64_t>(size / 4, kGrowthSlack);
  return size > UINT64_MAX - margin ? UINT64_MAX : size + margin;
}

IoError not_regular_file() {
  return IoError::custom(kNotRegular);
}

bool is_not_regular_file(const IoError& error) {
  return error.code() == 0 && error.display() == kNotRegular;
}

IoError kept_growing() {
  return IoError::custom("file kept growing while it was read");
}

Expected<RegularFile, IoError> open_regular_file(const std::string& path, NonBlocking flag) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return fail(IoError::from_errno(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(IoError::from_errno(errno));
  if (S_ISDIR(st.st_mode)) return fail(IoError::from_errno(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(not_regular_file());
  if (flag == NonBlocking::cleared) ORVANE_TRY(clear_non_blocking(fd.get()));
  return RegularFile{std::move(fd), static_cast<std::size_t>(st.st_size)};
}

Expected<void, IoError> refuse_special_file_at(int dir, const std::string& name) {
  struct stat st {};
  // What cannot be looked at is left to the write that follows, which
  // meets the same failure and reports it as it always has.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return {};
  return fail(not_regular_file());
}

Expected<UniqueFd, IoError> open_regular_file_for_writing(const std::string& path, unsigned mode) {
  // A device is not even opened: opening some has effects of its own. A
  // folder is left to the open, which names it.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return fail(not_regular_file());
  }
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  if (!fd) {
    // A FIFO without a reader, or a socket, put there after the look.
    if (errno == ENXIO) return fail(not_regular_file());
    return fail(IoError::from_errno(errno));
  }
  if (::fstat(fd.get(), &st) != 0) return fail(IoError::from_errno(errno));
  if (!S_ISREG(st.st_mode)) return fail(not_regular_file());
  ORVANE_TRY(clear_non_blocking(fd.get()));
  return fd;
}

Expected<std::string, IoError> read_to_end(int fd, std::size_t size, std::size_t limit) {
  // Reads stop once past the limit; the buffer never outgrows it by more
  // than a block.
  constexpr std::size_t kBlock = 65536;
  const std::size_t most = limit > SIZE_MAX - kBlock ? SIZE_MAX : limit + kBlock;
  // One byte more than the size, to see the end.
  std::string out(std::min(size > 0 && size < most ? size + 1 : kBlock, most), '\0');
  std::size_t used = 0;
  for (;;) {
    if (used > limit) return fail(kept_growing());
    if (used == out.size()) out.resize(out.size() > most / 2 ? most : out.size() * 2);
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(IoError::from_errno(errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  return out;
}

Expected<std::string, IoError> read_regular_file(const RegularFile& file, std::size_t slack) {
  return read_to_end(file.fd.get(), file.size, file.size + slack);
}

}  // namespace orvane
