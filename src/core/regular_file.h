// Reading a file named by the user, who may name anything: a FIFO that
// waits for a writer, a device or a file that never ends, a file swapped
// for one of those after it was looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/app_error.h"
#include "core/unique_fd.h"

namespace orvane {

// How far past the size it had when opened a file is read before it counts
// as growing without end. Generous, since files that report no size (/proc)
// are read through it.
inline constexpr std::size_t kGrowthSlack = 16 << 20;

// The most bytes a streamed copy of a file said (or seen) to hold `size`
// bytes takes before it counts as endless: a quarter more, and at least
// kGrowthSlack more, so that a log written during the copy still fits.
std::uint64_t growth_cap(std::uint64_t size);

// The failure of a path that names something other than a regular file or
// a folder: a FIFO, a device, a socket.
IoError not_regular_file();
bool is_not_regular_file(const IoError& error);
// The failure of a read that passed its margin.
IoError kept_growing();

// The bytes of `fd` from its position to its end, into a buffer made for
// `size` bytes (so a large file is never copied while the buffer grows);
// more than `limit` bytes fail with "file kept growing while it was read".
Expected<std::string, IoError> read_to_end(int fd, std::size_t size, std::size_t limit);

// A regular file open for reading, with the size it had when opened.
struct RegularFile {
  UniqueFd fd;
  std::size_t size = 0;
};

// The file at `path` opened for reading, when it is a regular file. The open
// does not block (a FIFO without a writer would hold it), and the check is
// made on what was opened, so nothing swapped in after a look slips through.
// A folder fails with EISDIR, anything else with "not a regular file".
// The non-blocking flag is then cleared, unless the caller keeps it (reads
// of a regular file never wait, so a caller that only reads can skip the
// two system calls).
enum class NonBlocking { cleared, kept };
Expected<RegularFile, IoError> open_regular_file(const std::string& path,
                                                 NonBlocking flag = NonBlocking::cleared);

// Refuses an existing FIFO, device or socket at `name` (taken from the
// folder `dir`, or AT_FDCWD), which a file renamed into place would
// replace. Nothing there, a regular file, a folder or a link passes (a
// rename replaces a link itself, never what it leads to), and so does a
// path that cannot be looked at: the write that follows reports that.
Expected<void, IoError> refuse_special_file_at(int dir, const std::string& name);

// The file at `path` opened for writing in place (followed through links,
// created with `mode` when missing), when it is a regular file. Neither the
// look before nor the open waits (a FIFO without a reader would hold it)
// and what was opened is checked again, so no device is written into. The
// file is not truncated: the caller does that once it holds the check.
Expected<UniqueFd, IoError> open_regular_file_for_writing(const std::string& path, unsigned mode);

// The bytes of `file` from its position on; more than `slack` bytes past the
// size it had when opened fail with "file kept growing while it was read",
// so memory stays bounded whatever the file does.
Expected<std::string, IoError> read_regular_file(const RegularFile& file,
                                                 std::size_t slack = kGrowthSlack);

}  // namespace orvane
