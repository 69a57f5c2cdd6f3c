#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "core/byte_json.h"
#include "core/json_io.h"
#include "file_listing/file_entry.h"

namespace orvane::commands {

// What write_local_file stores: text as it stands, or an array of byte
// values (an FTP download), so a binary file never passes through a text form.
struct LocalFileContent {
  std::string bytes;
};

}  // namespace orvane::commands

namespace orvane {

template <>
Result<commands::LocalFileContent> from_json<commands::LocalFileContent>(const Json& j);

}  // namespace orvane

namespace orvane::commands {

// The folder's entries, sorted; our own temporary files (a download being
// written) are left out.
Result<std::vector<file_listing::FileEntry>> get_local_directory(std::string path);
Result<std::string> get_home_directory();
Result<void> write_local_file(std::string path, LocalFileContent content);
Result<void> delete_local_file(std::string path);
Result<void> delete_local_files(std::vector<std::string> paths);
Result<void> create_local_folder(std::string path);
Result<void> rename_local_file(std::string old_path, std::string new_path);
Result<ByteArray> read_local_file_bytes(std::string path);

}  // namespace orvane::commands
