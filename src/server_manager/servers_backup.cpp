// The servers backup: every saved server with its sealed secrets, and back.
#include <set>

#include "core/error_text.h"
#include "core/log.h"
#include "core/time_text.h"
#include "server_manager/server_manager.h"

namespace orvane::server_manager {

using console::Symbol;

namespace {

constexpr console::Tag kExport{"ServerManager::export_servers", console::Stream::Out};
constexpr console::Tag kImport{"ServerManager::import_servers", console::Stream::Out};

// A sealed blob is stored as text and handed on as the same bytes, undecrypted; a missing secret
// stays absent rather than becoming an empty vector.
std::optional<std::vector<std::uint8_t>> bytes_of(const std::optional<std::string>& blob) {
  if (!blob) return std::nullopt;
  return std::vector<std::uint8_t>(blob->begin(), blob->end());
}

}  // namespace

// Builds the backup from list_rows, so servers come in name order and each secret stays sealed
// exactly as stored; the only failure is list_rows failing.
Result<BackupFile> ServerManager::export_servers() {
  console::line(kExport, Symbol::Export, "Starting server export...");
  auto rows = list_rows();
  if (!rows) return fail(std::move(rows).error());
  console::line(kExport, Symbol::Details,
                "Found " + std::to_string(rows->size()) + " servers to export");
  // The "1.0" written here is the version import_servers compares with; the count is the number of
  // rows exported.
  BackupFile backup{"1.0", "0.2.0", now_rfc3339(), rows->size(), {}};
  for (const ServerRow& row : *rows) {
    const Server& s = row.server;
    backup.servers.push_back(
        {s.id, s.name, s.host, s.port, s.username, std::string(auth_type_text(s.auth_type)),
         s.protocol, s.use_passive_mode, bytes_of(row.encrypted_password),
         bytes_of(row.encrypted_private_key), s.folder_id, s.created_at, s.updated_at});
  }
  console::line(kExport, Symbol::Ok, "Export completed successfully");
  return backup;
}

// Each entry is opened with this profile's key and re-created through create_server, which checks
// and seals it again; a failing entry is recorded and the rest still go on.
Result<ImportResult> ServerManager::import_servers(const BackupFile& backup) {
  console::line(kImport, Symbol::Import, "Starting server import...");
  console::line(
      kImport, Symbol::Details,
      "Backup version: " + backup.version + ", servers: " + std::to_string(backup.server_count));
  // A different version only draws a warning; the entries are still read as if they were "1.0".
  if (backup.version != "1.0") {
    console::line(kImport, Symbol::Warning,
                  "Warning: Backup version " + backup.version + " may be incompatible");
  }
  auto existing = list_servers();
  if (!existing) return fail(std::move(existing).error());
  // Only names present before the import are checked, so two entries both named "web" keep that
  // name, while one meeting an existing "web" becomes "web (imported)" without the new name being
  // checked again.
  std::set<std::string> taken;
  for (const auto& s : *existing) taken.insert(s.name);

  ImportResult result;
  // Logs the text, keeps it in the result and counts one failure; both the decryption and the
  // creation failures go through here.
  auto failed = [&](std::string text) {
    console::line(kImport, Symbol::Error, text);
    result.errors.push_back(std::move(text));
    ++result.failed_count;
  };
  for (const ServerBackup& entry : backup.servers) {
    console::line(kImport, Symbol::Item, "Processing server: " + entry.name);
    std::string name = entry.name;
    if (taken.count(name)) {
      name += " (imported)";
      console::line(kImport, Symbol::Warning, "Name conflict detected, using: " + name);
    }
    // Any auth text other than "privateKey" becomes Password; both secrets start absent and are
    // filled only by the decryption below.
    ServerInput input{name,
                      entry.host,
                      entry.port,
                      entry.username,
                      entry.auth_type == "privateKey" ? AuthType::PrivateKey : AuthType::Password,
                      entry.protocol,
                      entry.use_passive_mode,
                      std::nullopt,
                      std::nullopt,
                      entry.folder_id};
    // Both secrets open before anything is created.
    auto open = [&](const std::optional<std::vector<std::uint8_t>>& blob,
                    std::optional<std::string>& into, const char* what, const char* done) {
      if (!blob) return true;
      // A backup sealed under another master password fails here, not at create_server.
      auto text = crypto::decrypt(*crypto_, std::string(blob->begin(), blob->end()));
      if (!text) {
        failed("Failed to decrypt " + std::string(what) + " for '" + quote_for_error(name) +
               "': Wrong master password or corrupted data");
        return false;
      }
      console::line(kImport, Symbol::Ok, done);
      into = std::move(*text);
      return true;
    };
    // The `||` stops at the first secret that does not open, so the private key is not tried then;
    // the entry counts one failure and nothing is created.
    if (!open(entry.encrypted_password, input.password, "password",
              "Password decrypted successfully") ||
        !open(entry.encrypted_private_key, input.private_key, "private key",
              "Private key decrypted successfully")) {
      continue;
    }
    auto created = create_server(input);
    if (!created) {
      failed("Failed to import '" + quote_for_error(name) + "': " + created.error().to_string());
      continue;
    }
    console::line(kImport, Symbol::Ok, "Successfully imported: " + name);
    ++result.imported_count;
  }
  console::line(kImport, Symbol::Ok,
                "Import completed: " + std::to_string(result.imported_count) + " succeeded, " +
                    std::to_string(result.failed_count) + " failed");
  // An empty backup therefore reports success with zero imported and zero failed.
  result.success = result.failed_count == 0;
  return result;
}

}  // namespace orvane::server_manager
