#include "commands/generator_commands.h"

namespace orvane::commands {

Expected<generators::GeneratedPassword, std::string> password_generate(
    generators::PasswordOptions options) {
  return generators::generate_password(options);
}

}  // namespace orvane::commands
