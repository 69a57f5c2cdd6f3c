#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_json.h"
#include "core/expected.h"
#include "core/json_io.h"
#include "file_listing/file_entry.h"

namespace orvane {

// What write_local_file stores: text as it stands, or an array of byte
// values (an FTP download), so a binary file never passes through a text form.
struct LocalFileContent {
  std::string bytes;
};

template <>
Expected<LocalFileContent, std::string> from_json<LocalFileContent>(const Json& j);

}  // namespace orvane

namespace orvane::commands {

Expected<std::vector<file_listing::FileEntry>, std::string> get_local_directory(std::string path);
Expected<std::string, std::string> get_home_directory();
Expected<void, std::string> write_local_file(std::string path, LocalFileContent content);
Expected<void, std::string> delete_local_file(std::string path);
Expected<void, std::string> delete_local_files(std::vector<std::string> paths);
Expected<void, std::string> create_local_folder(std::string path);
Expected<void, std::string> rename_local_file(std::string old_path, std::string new_path);
Expected<ByteArray, std::string> read_local_file_bytes(std::string path);

}  // namespace orvane::commands
