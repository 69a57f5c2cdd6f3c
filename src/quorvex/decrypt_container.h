// Decryption of a container and restore of its files.
#pragma once

#include <optional>
#include <string>

#include "quorvex/container_error.h"

namespace orvane::quorvex {

// Checks the header, the key, every chunk, the index's size and paths, and
// that the files fit in the free space, before anything is written, then
// restores under `output`, or under the container's folder joined with the
// stored root name. Each file takes its place once its last byte is read
// and authenticated; a failed restore keeps the files finished before it and
// removes only the one it was writing, so part of a file never replaces an
// existing one.
ContainerResult<void> decrypt_container(const std::string& container,
                                        const std::optional<std::string>& output,
                                        std::string_view key_text);

}  // namespace orvane::quorvex
