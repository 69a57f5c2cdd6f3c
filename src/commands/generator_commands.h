#pragma once

#include <string>

#include "core/expected.h"
#include "generators/password_generator.h"

namespace orvane::commands {

Expected<generators::GeneratedPassword, std::string> password_generate(
    generators::PasswordOptions options);

}  // namespace orvane::commands
