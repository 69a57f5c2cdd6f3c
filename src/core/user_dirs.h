// Where the user's folders are on this machine.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace orvane {

// $HOME, else the passwd entry's home; error when neither is known.
Expected<std::filesystem::path, std::string> home_dir();

// $XDG_DATA_HOME (else ~/.local/share) joined with the application identifier;
// "unknown path" when no base folder can be found.
Expected<std::filesystem::path, std::string> app_data_dir_for(std::string_view identifier);

}  // namespace orvane
