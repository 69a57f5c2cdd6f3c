#include "commands/generator_commands.h"

namespace orvane::commands {

Expected<generators::GeneratedPassword, std::string> password_generate(
    generators::PasswordOptions options) {
  return generators::generate_password(options);
}

Expected<generators::SSHKeyPair, std::string> ssh_keygen_generate(
    generators::SSHKeyGenOptions options) {
  return generators::generate_key_pair(options);
}

}  // namespace orvane::commands
