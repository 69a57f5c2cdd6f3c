// Encryption of files and folders into one container.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quorvex/container_error.h"

namespace orvane::quorvex {

struct EncryptOptions {
  std::vector<std::string> inputs;
  std::optional<std::string> output;
};

// Writes the container and answers the 60-symbol recovery key text. The
// container goes to a temporary file beside the output, renamed over it only
// when complete, so a failed run (or an output that is also an input) never
// destroys what was there. A FIFO, a device or a socket at the output is
// refused before any key is drawn, and never replaced.
ContainerResult<std::string> encrypt_container(const EncryptOptions& options);

// Where the container of `options` goes, given its root name.
std::string output_path(const EncryptOptions& options, const std::string& root_name);

}  // namespace orvane::quorvex
