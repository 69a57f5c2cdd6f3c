// The data folder holds the master password's hash, sealed credentials and
// trusted host keys: it and everything in it belong to the owner alone
// (folders 0700, files 0600), so no other local user can copy them.
#pragma once

#include <filesystem>

#include "core/app_error.h"

namespace orvane {

// Creates the folder 0700 when it is missing (missing parents as usual); an
// existing folder is left as it is.
Expected<void, IoError> create_private_dir(const std::filesystem::path& dir);

// Makes sure an owner-only file exists before a library opens it: SQLite gives
// its journal and WAL files the database's mode, and libssh appends to
// known_hosts without choosing one. A missing file is created empty, 0600; an
// existing one loses its group and other bits when `tighten_existing`. A link
// is neither followed nor changed.
Expected<void, IoError> prepare_private_file(const std::filesystem::path& path,
                                             bool tighten_existing = true);

// Takes the group and other bits off the folder and off every folder and file
// below it, for installations made before the data folder was private. Links
// are never followed, so nothing outside the folder changes. Goes on past a
// failure and reports the first one.
Expected<void, IoError> make_tree_private(const std::filesystem::path& dir);

}  // namespace orvane
