/*
 * Reads whole files, writes files through a hidden temporary beside the target that is renamed
 * over it, and checks or repairs UTF-8 for messages. PendingFile works with the exit registry:
 * create_beside registers the temporary while holding the registry lock, and either commit or the
 * destructor unregisters it, so an end of the program in the middle of writing removes the
 * half-written file. write_file_atomic is the one-call path: create_beside, then write, then
 * commit. The UTF-8 helpers all go through utf8_step, so validation, the valid-prefix length and
 * lossy replacement agree on where an invalid sequence starts and how long it is.
 */
#include "core/fs_util.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/exit_cleanup.h"
#include "core/regular_file.h"
#include "core/unique_fd.h"

namespace orvane {

Expected<std::string, IoError> read_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(IoError::from_errno(errno));
  return read_open_file(fd.get());
}

Expected<std::string, IoError> read_open_file(int fd) {
  // Files that grow or report no size (/proc) still read to their end.
  struct stat st {};
  // A failed fstat and any file that is not regular both pass 0 as the size; SIZE_MAX puts no
  // upper limit on the read.
  std::size_t size =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
  return read_to_end(fd, size, SIZE_MAX);
}

namespace {

// write may take fewer bytes than asked, so the loop drops the written part and retries the rest.
// An EINTR interruption is retried, and any other error stops the loop with the earlier bytes
// already in the file.
Expected<void, IoError> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(IoError::from_errno(errno));
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

namespace {

// A temporary file's name is "." + the target's name + this, its X's filled
// with letters and digits.
constexpr std::string_view kTemporarySuffix = ".tmp-XXXXXX";
constexpr std::size_t kRandomLength = 6;

bool is_letter_or_digit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string temporary_name_template(std::string_view name) {
  // The suffix is 11 bytes, so the name is cut to NAME_MAX - 12 bytes, and the dot plus the suffix
  // bring the total back to at most NAME_MAX. For example, "notes.json" becomes
  // ".notes.json.tmp-XXXXXX".
  return "." + std::string(name.substr(0, NAME_MAX - 1 - kTemporarySuffix.size())) +
         std::string(kTemporarySuffix);
}

bool is_temporary_name(std::string_view name) {
  // The mark is the suffix without its six X's, ".tmp-". The shortest match is 13 bytes:
  // ".a.tmp-Q3x9Zk" is accepted, while ".tmp-Q3x9Zk" (11 bytes) and ".a.tmp-Q3x9Z!" are refused.
  const std::string_view mark = kTemporarySuffix.substr(0, kTemporarySuffix.size() - kRandomLength);
  // At least one byte of the target's name between the dot and the mark.
  if (name.size() < 2 + kTemporarySuffix.size() || name.front() != '.') return false;
  const std::string_view random = name.substr(name.size() - kRandomLength);
  return name.substr(0, name.size() - kRandomLength).ends_with(mark) &&
         std::all_of(random.begin(), random.end(), is_letter_or_digit);
}

Expected<PendingFile, IoError> PendingFile::create_beside(const std::filesystem::path& target) {
  std::filesystem::path dir = target.parent_path();
  // A bare file name has an empty parent. Using "." keeps the temporary in the current folder,
  // which is the folder the rename later targets.
  if (dir.empty()) dir = ".";
  std::string tmpl = (dir / temporary_name_template(target.filename().native())).string();
  // mkostemp fills in the trailing X's in place, so it needs a writable NUL-terminated buffer.
  // Afterwards `name` holds the real path for both the registry and the PendingFile.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  // mkostemp creates the file with O_EXCL and mode 0600. An end of the
  // program that cuts the writing removes it.
  UniqueFd fd;
  int error = 0;
  // The file is created inside the callback so that the registry lock covers both its creation and
  // its registration. On failure the callback answers nullopt, so nothing is registered, and errno
  // is saved before later calls can change it.
  create_file_removed_at_exit([&]() -> std::optional<std::filesystem::path> {
    fd = UniqueFd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd) {
      error = errno;
      return std::nullopt;
    }
    return std::filesystem::path(name.data());
  });
  if (!fd) return fail(IoError::from_errno(error));
  return PendingFile(std::move(fd), std::filesystem::path(name.data()), target);
}

Expected<void, IoError> PendingFile::write(std::string_view bytes) {
  // A failed write leaves written_ unchanged and the file uncommitted; the destructor then removes
  // it.
  if (auto w = write_all(fd_.get(), bytes); !w) return w;
  written_ += bytes.size();
  // Only starts the write-back (it does not wait for it); the data's
  // durability is still the final fsync's.
  constexpr std::uint64_t kWriteBackStep = 8 << 20;
  // With 3 MiB writes, the third write (9 MiB in total) starts write-back of bytes 0 to 9 MiB and
  // moves flushing_from_ to 9 MiB, so the next write-back waits until 17 MiB have been written.
  // The call's result is ignored.
  if (written_ - flushing_from_ >= kWriteBackStep) {
    (void)::sync_file_range(fd_.get(), static_cast<off64_t>(flushing_from_),
                            static_cast<off64_t>(written_ - flushing_from_), SYNC_FILE_RANGE_WRITE);
    flushing_from_ = written_;
  }
  return {};
}

PendingFile::~PendingFile() {
  // A committed or moved-from file has an empty path, so only an uncommitted temporary is unlinked
  // and unregistered.
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  forget_file_at_exit(path_);
}

Expected<void, IoError> PendingFile::commit(unsigned mode) {
  // The mode is set before fsync so it is flushed too, and the data is flushed and the descriptor
  // closed before the rename makes it the target. The chain stops at the first failing call and
  // reports that call's errno; path_ stays set, so the destructor removes the temporary and the
  // old target is untouched.
  if (::fchmod(fd_.get(), mode) != 0 || ::fsync(fd_.get()) != 0 || fd_.close() != 0 ||
      ::rename(path_.c_str(), target_.c_str()) != 0) {
    return fail(IoError::from_errno(errno));
  }
  // Emptying path_ makes the destructor a no-op, and the registry forgets the name because no file
  // exists under it after the rename.
  forget_file_at_exit(std::exchange(path_, {}));
  // Make the rename itself durable; a failure here leaves a complete file either way.
  std::filesystem::path dir = target_.parent_path();
  if (dir.empty()) dir = ".";
  if (UniqueFd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dfd) {
    ::fsync(dfd.get());
  }
  return {};
}

unsigned new_file_mode(const std::filesystem::path& target) {
  struct stat st {};
  // lstat does not follow a symlink, so a link at the target gets the default mode. Only the nine
  // permission bits are kept. With umask 027 the default is 0644 & ~027 = 0640.
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
  return 0644 & ~process_umask();
}

unsigned process_umask() {
  // umask() can only be read by setting it, which races with other threads.
  unsigned mask = 022;
  // The "Umask:" line gives the mask in octal. The offset 7 skips "\nUmask:", and strtoul skips
  // the whitespace after it, so "Umask:\t0027" gives 027. If the file cannot be read, 022 is kept.
  if (auto status = read_file("/proc/self/status"); status) {
    if (auto at = status->find("\nUmask:"); at != std::string::npos) {
      mask = static_cast<unsigned>(std::strtoul(status->c_str() + at + 7, nullptr, 8));
    }
  }
  return mask;
}

Result<void> check_path(std::string_view context, std::string_view path, std::string_view what) {
  // `context` is joined to `what` with no separator, so it must carry its own, as in "cannot open:
  // " + "path" + " contains a NUL byte".
  if (path.find('\0') != std::string_view::npos) {
    return fail(AppError::text(std::string(context) + std::string(what) + " contains a NUL byte"));
  }
  return {};
}

Expected<void, IoError> write_file_atomic(const std::filesystem::path& path,
                                          std::string_view content, unsigned mode) {
  // `file` is destroyed on every return, so a failed write or commit unlinks the temporary and
  // leaves the old target as it was.
  auto file = PendingFile::create_beside(path);
  if (!file) return fail(std::move(file).error());
  if (auto w = file->write(content); !w) return w;
  return file->commit(mode);
}

namespace {

struct Utf8Step {
  std::size_t length;  // bytes of the sequence, or of its maximal invalid subpart
  bool valid;
};

// Precondition: i < s.size(). The lead bytes C0, C1 and F5 to FF never start a sequence. lo and hi
// narrow the second byte so that overlong forms (E0 needs A0 or more, F0 needs 90 or more),
// surrogates (ED allows at most 9F) and values above U+10FFFF (F4 allows at most 8F) are invalid.
Utf8Step utf8_step(std::string_view s, std::size_t i) {
  auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t c = at(i);
  if (c < 0x80) return {1, true};
  std::size_t len;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  if (i + 1 >= s.size() || at(i + 1) < lo || at(i + 1) > hi) return {1, false};
  for (std::size_t k = 2; k < len; ++k) {
    // The invalid length is the maximal subpart read so far: E2 82 41 gives {2, false}, while E2
    // 41 gives {1, false} from the second-byte check.
    if (i + k >= s.size() || at(i + k) < 0x80 || at(i + k) > 0xBF) return {k, false};
  }
  return {len, true};
}

}  // namespace

// A sequence cut off at the end is invalid too, so "ab\xE2\x82" gives 2: the prefix before the
// partial character.
std::size_t utf8_valid_prefix(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto step = utf8_step(bytes, i);
    if (!step.valid) break;
    i += step.length;
  }
  return i;
}

bool is_valid_utf8(std::string_view bytes) {
  return utf8_valid_prefix(bytes) == bytes.size();
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Every step advances at least one byte, so the loop always ends. "\xE2\x82" followed by "A"
  // becomes one U+FFFD and then "A".
  for (std::size_t i = 0; i < bytes.size();) {
    auto step = utf8_step(bytes, i);
    if (step.valid) {
      out.append(bytes.substr(i, step.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += step.length;
  }
  return out;
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string path_text(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

std::string shown_path(std::string_view path) {
  // kTail is 99, so a long path shows 100 characters, the ellipsis and the last 99: 200 in all. A
  // 250-character path keeps characters 0 to 99 and 151 to 249. Counting after the lossy
  // conversion makes every cut fall on a real character boundary.
  constexpr std::size_t kMost = 200, kHead = 100, kTail = kMost - kHead - 1;
  std::string text = utf8_lossy(path);
  // Where each character starts: every byte but a UTF-8 continuation byte.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  if (starts.size() <= kMost) return text;
  return text.substr(0, starts[kHead]) + "\xE2\x80\xA6" +
         text.substr(starts[starts.size() - kTail]);
}

}  // namespace orvane
