/*
 * Declares the two generator commands; each takes its options by value and answers a Result.
 */
#pragma once

#include <string>

#include "core/app_error.h"
#include "generators/key_pair.h"
#include "generators/password_generator.h"

namespace orvane::commands {

Result<generators::GeneratedPassword> password_generate(generators::PasswordOptions options);
Result<generators::SSHKeyPair> ssh_keygen_generate(generators::SSHKeyGenOptions options);

}  // namespace orvane::commands
