#pragma once

#include <string>

#include "core/expected.h"
#include "generators/key_pair.h"
#include "generators/password_generator.h"

namespace orvane::commands {

Expected<generators::GeneratedPassword, std::string> password_generate(
    generators::PasswordOptions options);
Expected<generators::SSHKeyPair, std::string> ssh_keygen_generate(
    generators::SSHKeyGenOptions options);

}  // namespace orvane::commands
