// The records of the two server backups: the servers backup keeps secrets
// sealed (byte lists), the full backup carries them opened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_io.h"

namespace orvane::server_manager {

// One server as the servers backup stores it: the same connection fields as a server, with its
// password and private key held as byte lists rather than text.
struct ServerBackup {
  std::string id;
  std::string name;
  std::string host;
  // Zero is the one port check_server_address refuses, so a default-constructed record would not
  // pass that check.
  std::uint16_t port = 0;
  std::string username;
  std::string auth_type;
  std::string protocol;
  // Absent, true or false. The servers table stores these as NULL, 1 or 0.
  std::optional<bool> use_passive_mode;
  // Sealed bytes. This is absent when the server has no stored password.
  std::optional<std::vector<std::uint8_t>> encrypted_password;
  std::optional<std::vector<std::uint8_t>> encrypted_private_key;
  std::optional<std::string> folder_id;
  std::string created_at;
  std::string updated_at;
};
// Binds each field to its camelCase JSON key. The two sealed fields are listed with
// omittable_field and every other field with field.
ORVANE_RECORD(ServerBackup, field("id", &ServerBackup::id), field("name", &ServerBackup::name),
              field("host", &ServerBackup::host), field("port", &ServerBackup::port),
              field("username", &ServerBackup::username),
              field("authType", &ServerBackup::auth_type),
              field("protocol", &ServerBackup::protocol),
              field("usePassiveMode", &ServerBackup::use_passive_mode),
              omittable_field("encryptedPassword", &ServerBackup::encrypted_password),
              omittable_field("encryptedPrivateKey", &ServerBackup::encrypted_private_key),
              field("folderId", &ServerBackup::folder_id),
              field("createdAt", &ServerBackup::created_at),
              field("updatedAt", &ServerBackup::updated_at))

struct BackupFile {
  std::string version;
  std::string app_version;
  std::string exported_at;
  // The number of servers, carried next to the servers list.
  std::uint64_t server_count = 0;
  std::vector<ServerBackup> servers;
};
ORVANE_RECORD(BackupFile, field("version", &BackupFile::version),
              field("appVersion", &BackupFile::app_version),
              field("exportedAt", &BackupFile::exported_at),
              field("serverCount", &BackupFile::server_count),
              field("servers", &BackupFile::servers))

struct ImportResult {
  // Starts as a success with both counts at zero and no errors.
  bool success = true;
  std::uint64_t imported_count = 0;
  std::uint64_t failed_count = 0;
  std::vector<std::string> errors;
};
ORVANE_RECORD(ImportResult, field("success", &ImportResult::success),
              field("importedCount", &ImportResult::imported_count),
              field("failedCount", &ImportResult::failed_count),
              field("errors", &ImportResult::errors))

struct UnencryptedServerExport {
  // The full backup's form of a server. export_unencrypted_servers fills it from a stored row with
  // both secrets decrypted, and import_unencrypted_servers seals them again into a new row under a
  // fresh id.
  std::string id;
  std::string name;
  std::string host;
  // An entry with port 0 fails check_server_address and is skipped on import.
  std::uint16_t port = 0;
  std::string username;
  // Export writes "password" or "privateKey" here through auth_type_text. Import stores the text
  // as given.
  std::string auth_type;
  std::string protocol;
  std::optional<bool> use_passive_mode;
  // Opened text. Absent on export when the row had no sealed password; absent on import means the
  // column is stored as NULL.
  std::optional<std::string> password;
  std::optional<std::string> private_key;
  // Import keeps this only when a folder with this id exists in the folders table. Otherwise it is
  // cleared and the server goes to the root.
  std::optional<std::string> folder_id;
  // Filled on export, but import ignores it and sets both timestamps to the current time.
  std::string created_at;
  std::string updated_at;
};
ORVANE_RECORD(UnencryptedServerExport, field("id", &UnencryptedServerExport::id),
              field("name", &UnencryptedServerExport::name),
              field("host", &UnencryptedServerExport::host),
              field("port", &UnencryptedServerExport::port),
              field("username", &UnencryptedServerExport::username),
              field("authType", &UnencryptedServerExport::auth_type),
              field("protocol", &UnencryptedServerExport::protocol),
              field("usePassiveMode", &UnencryptedServerExport::use_passive_mode),
              field("password", &UnencryptedServerExport::password),
              field("privateKey", &UnencryptedServerExport::private_key),
              field("folderId", &UnencryptedServerExport::folder_id),
              field("createdAt", &UnencryptedServerExport::created_at),
              field("updatedAt", &UnencryptedServerExport::updated_at))

struct AppSettingsExport {
  // Settings held as raw Json values; no field inside them is checked by this record.
  Json theme;
  Json editor;
  Json external_editor;
  std::vector<Json> folders;
};
ORVANE_RECORD(AppSettingsExport, field("theme", &AppSettingsExport::theme),
              field("editor", &AppSettingsExport::editor),
              field("externalEditor", &AppSettingsExport::external_editor),
              field("folders", &AppSettingsExport::folders))

}  // namespace orvane::server_manager
