// The full backup's server list: secrets opened on export, sealed again on import.
#include <set>

#include "core/new_id.h"
#include "core/time_text.h"
#include "server_manager/server_manager.h"

namespace orvane::server_manager {

// Reads every row in name order, opens both sealed secrets and returns them alongside the server's
// fields. The first secret that fails to decrypt fails the whole export, and no partial list is
// returned.
Result<std::vector<UnencryptedServerExport>> ServerManager::export_unencrypted_servers() {
  auto rows = list_rows();
  if (!rows) return fail(std::move(rows).error());
  std::vector<UnencryptedServerExport> out;
  out.reserve(rows->size());
  // An absent blob stays absent and is never passed to decrypt.
  auto open = [&](const std::optional<std::string>& blob) -> Result<std::optional<std::string>> {
    if (!blob) return std::optional<std::string>();
    auto text = crypto::decrypt(*crypto_, *blob);
    if (!text) return fail(std::move(text).error());
    return std::optional<std::string>(std::move(*text));
  };
  for (const ServerRow& row : *rows) {
    auto password = open(row.encrypted_password);
    if (!password) return fail(std::move(password).error());
    auto private_key = open(row.encrypted_private_key);
    if (!private_key) return fail(std::move(private_key).error());
    const Server& s = row.server;
    // auth_type goes out as its text form, "password" or "privateKey".
    out.push_back({s.id, s.name, s.host, s.port, s.username,
                   std::string(auth_type_text(s.auth_type)), s.protocol, s.use_passive_mode,
                   std::move(*password), std::move(*private_key), s.folder_id, s.created_at,
                   s.updated_at});
  }
  return out;
}

// Adds each entry as a new server with a fresh id and never overwrites an existing one. A name
// clash gets a numbered suffix, and the folder reference is checked against this profile.
Result<void> ServerManager::import_unencrypted_servers(
    const std::vector<UnencryptedServerExport>& servers) {
  auto existing = list_servers();
  if (!existing) return fail(std::move(existing).error());
  // Names of the servers present before the import starts.
  std::set<std::string> taken;
  for (const auto& s : *existing) taken.insert(s.name);

  auto seal_or_absent = [&](const std::optional<std::string>& secret) -> db::Value {
    if (!secret) return nullptr;
    auto blob = crypto::encrypt(*crypto_, *secret);
    return blob ? db::Value(db::Blob{std::move(*blob)}) : db::Value(nullptr);
  };
  for (const auto& entry : servers) {
    // An entry whose address fails the check is skipped. The skip is not counted or reported, and
    // the import goes on with the next entry.
    if (!check_server_address(entry.host, entry.port, entry.username)) continue;
    std::string name = entry.name;
    // For example, if "web" and "web (1)" are taken, n runs 1 and then 2, and the name becomes
    // "web (2)".
    for (int n = 1; taken.count(name); ++n) name = entry.name + " (" + std::to_string(n) + ")";

    // A folder that this profile lacks puts the server at the root rather than dropping it.
    std::optional<std::string> folder = entry.folder_id;
    if (folder) {
      // A database error on this look-up stops the import at this entry.
      auto found = db_->fetch_optional("SELECT id FROM folders WHERE id = ?", {db::Value(*folder)});
      if (!found) return fail(AppError::database(std::move(found).error()));
      if (!*found) folder.reset();
    }
    (void)db_->execute(
        "INSERT INTO servers (id, name, host, port, username, auth_type, protocol, "
        "use_passive_mode, encrypted_password, encrypted_private_key, folder_id, created_at, "
        "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {db::Value(new_id()), db::Value(name), db::Value(entry.host),
         db::Value(static_cast<std::int64_t>(entry.port)), db::Value(entry.username),
         db::Value(entry.auth_type), db::Value(entry.protocol),
         entry.use_passive_mode ? db::Value(static_cast<std::int64_t>(*entry.use_passive_mode))
                                : db::Value(nullptr),
         seal_or_absent(entry.password), seal_or_absent(entry.private_key),
         db::Params::text(folder), db::Value(now_rfc3339()), db::Value(now_rfc3339())});
  }
  // Skipped entries do not show up in the result.
  return {};
}

}  // namespace orvane::server_manager
