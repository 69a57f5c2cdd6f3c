// Where the user's folders are on this machine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"

namespace orvane {

// $HOME, else the passwd entry's home; error when neither is known.
Result<std::filesystem::path> home_dir();

// The user's Downloads and Documents folders: the XDG user-dirs setting
// (XDG_DOWNLOAD_DIR / XDG_DOCUMENTS_DIR in $XDG_CONFIG_HOME/user-dirs.dirs),
// else ~/Downloads and ~/Documents; nothing when that folder does not exist.
std::optional<std::filesystem::path> downloads_dir();
std::optional<std::filesystem::path> documents_dir();

// $XDG_DATA_HOME (else ~/.local/share) joined with the application identifier;
// "unknown path" when no base folder can be found.
Result<std::filesystem::path> app_data_dir_for(std::string_view identifier);

}  // namespace orvane
