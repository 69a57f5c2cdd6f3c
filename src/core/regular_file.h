// Reading a file named by the user, who may name anything: a FIFO that
// waits for a writer, a device or a file that never ends, a file swapped
// for one of those after it was looked at.
#pragma once

#include <cstddef>
#include <string>

#include "core/app_error.h"
#include "core/unique_fd.h"

namespace orvane {

// How far past the size it had when opened a file is read before it counts
// as growing without end. Generous, since files that report no size (/proc)
// are read through it.
inline constexpr std::size_t kGrowthSlack = 16 << 20;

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

// The bytes of `file` from its position on; more than `slack` bytes past the
// size it had when opened fail with "file kept growing while it was read",
// so memory stays bounded whatever the file does.
Expected<std::string, IoError> read_regular_file(const RegularFile& file,
                                                 std::size_t slack = kGrowthSlack);

}  // namespace orvane
