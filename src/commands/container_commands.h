// The container commands: they need no profile, and answer a container
// error's text as it stands.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "core/secret.h"

namespace orvane::commands {

// Answers the recovery key in 15 groups of 4 symbols joined by "-".
Result<std::string> encrypt_command(std::vector<std::string> paths,
                                    std::optional<std::string> output);
Result<void> decrypt_command(std::string container, std::optional<std::string> output,
                             SecretString recovery_key);

}  // namespace orvane::commands
