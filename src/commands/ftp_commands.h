#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "core/byte_json.h"
#include "ftp_client/ftp_listing.h"

namespace orvane {
struct AppState;
}

namespace orvane::commands {

// Its one failure without the "FTP error: " prefix is a missing password.
Expected<void, std::string> ftp_connect(std::string session_id, std::string server_id,
                                        AppState& state);
Result<void> ftp_disconnect(std::string session_id);
Result<std::vector<ftp::FtpFile>> ftp_list_directory(std::string session_id, std::string path);
Result<ByteArray> ftp_download_file(std::string session_id, std::string remote_path);
Result<void> ftp_upload_file(std::string session_id, std::string remote_path,
                             std::vector<std::uint8_t> content);
Result<void> ftp_delete_file(std::string session_id, std::string path);
Result<void> ftp_delete_directory(std::string session_id, std::string path);
Result<void> ftp_create_directory(std::string session_id, std::string path);
Result<void> ftp_rename(std::string session_id, std::string from, std::string to);

}  // namespace orvane::commands
