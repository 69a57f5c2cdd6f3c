#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "core/byte_json.h"
#include "ftp_client/ftp_listing.h"

namespace orvane::state {
struct AppState;
}

namespace orvane::commands {

// Its one failure without the "FTP error: " prefix is a missing password.
Result<void> ftp_connect(std::string session_id, std::string server_id, state::AppState& state);
Result<void> ftp_disconnect(std::string session_id);
Result<std::vector<ftp_client::FtpFile>> ftp_list_directory(std::string session_id,
                                                            std::string path);
// Without `local_path` the file's bytes are the answer. With it they stream
// into that local file, which is replaced only once the server confirms the
// download, and the answer is null; a local failure then answers as
// write_local_file does.
Result<std::optional<ByteArray>> ftp_download_file(std::string session_id, std::string remote_path,
                                                   std::optional<std::string> local_path);
// Stores `content`, or the local file at `local_path` streamed from disk;
// exactly one of them. A local file that cannot be read answers as
// read_local_file_bytes does.
Result<void> ftp_upload_file(std::string session_id, std::string remote_path,
                             std::optional<std::vector<std::uint8_t>> content,
                             std::optional<std::string> local_path);
Result<void> ftp_delete_file(std::string session_id, std::string path);
Result<void> ftp_delete_directory(std::string session_id, std::string path);
Result<void> ftp_create_directory(std::string session_id, std::string path);
Result<void> ftp_rename(std::string session_id, std::string from, std::string to);

}  // namespace orvane::commands
