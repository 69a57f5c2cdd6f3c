/*
 * Forwards password and SSH key generation to the generators library and answers its Result
 * unchanged.
 */
#include "commands/generator_commands.h"

namespace orvane::commands {

Result<generators::GeneratedPassword> password_generate(generators::PasswordOptions options) {
  return generators::generate_password(options);
}

Result<generators::SSHKeyPair> ssh_keygen_generate(generators::SSHKeyGenOptions options) {
  return generators::generate_key_pair(options);
}

}  // namespace orvane::commands
