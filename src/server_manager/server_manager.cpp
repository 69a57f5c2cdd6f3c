/*
 * Keeps the servers table. Each row is read through decode into a ServerRow holding the Server
 * plus its password and private key as sealed blobs. Writes go through db_, with crypto_ sealing
 * secrets on the way in; get_credentials is where they are opened again. check_server_address runs
 * before create or update writes anything. write_error rewords the table's constraint failures by
 * the field at fault. Create and update both finish by reading the row back with get_server, so
 * the caller gets what the table now holds, including the updated_at the database sets.
 */
#include "server_manager/server_manager.h"

#include <limits>

#include "core/control_text.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/new_id.h"

namespace orvane::server_manager {

using console::Symbol;

// Exact, case-sensitive match on the two stored spellings. Any other text gives nullopt.
std::optional<AuthType> auth_type_from_text(std::string_view text) {
  if (text == "password") return AuthType::Password;
  if (text == "privateKey") return AuthType::PrivateKey;
  return std::nullopt;
}

// Any value other than PrivateKey is written as "password", so this reverses auth_type_from_text
// for both values.
std::string_view auth_type_text(AuthType type) {
  return type == AuthType::PrivateKey ? "privateKey" : "password";
}

// Host and username are checked only for control characters, so an empty host or username passes.
// Port 0 is the only port refused, because uint16_t already caps the value at 65535.
Result<void> check_server_address(std::string_view host, std::uint16_t port,
                                  std::string_view username) {
  if (has_control_character(host)) {
    return fail(AppError::validation("Host contains control characters"));
  }
  if (port == 0) return fail(AppError::validation("Port must be between 1 and 65535"));
  if (has_control_character(username)) {
    return fail(AppError::validation("Username contains control characters"));
  }
  return {};
}

namespace {

// The enum's name as it appears in update_server's log line, which differs in case from the stored
// text.
const char* variant_name(AuthType type) {
  return type == AuthType::PrivateKey ? "PrivateKey" : "Password";
}

AppError db_error(DbError e) {
  return AppError::database(std::move(e));
}

// The two constraints a server's fields can break, told by the field that
// broke them instead of by SQLite's constraint text. Still `Database` errors:
// the table is what refuses them.
AppError write_error(DbError e, const ServerInput& input) {
  // Only Database-kind errors are reworded, and only when the input explains them: a CHECK failure
  // with a protocol other than ssh, ftp or ftps, or a foreign-key failure while folder_id is set.
  // For example, protocol "sftp" hitting a CHECK gives the protocol message. Any other error
  // passes through unchanged, including a CHECK failure with a valid protocol.
  if (e.kind() == DbError::Kind::Database) {
    if (e.code() == SQLITE_CONSTRAINT_CHECK && input.protocol != "ssh" && input.protocol != "ftp" &&
        input.protocol != "ftps") {
      return db_error(DbError::other("protocol \"" + quote_for_error(input.protocol) +
                                     "\" is not one of \"ssh\", \"ftp\", \"ftps\""));
    }
    if (e.code() == SQLITE_CONSTRAINT_FOREIGNKEY && input.folder_id) {
      return db_error(
          DbError::other("folderId \"" + quote_for_error(*input.folder_id) + "\" names no folder"));
    }
  }
  return db_error(std::move(e));
}

// Decodes a row by column name.
Expected<ServerRow, DbError> decode(const db::Row& row) {
  ServerRow out;
  Server& s = out.server;
  // Copies one text column into a field and passes that column's own decode error up unchanged.
  auto text = [&](const char* column, std::string& into) -> Expected<void, DbError> {
    auto v = row.text(column);
    if (!v) return fail(std::move(v).error());
    into = std::move(*v);
    return {};
  };
  for (auto [column, into] : {std::pair<const char*, std::string*>{"id", &s.id},
                              {"name", &s.name},
                              {"host", &s.host},
                              {"username", &s.username},
                              {"protocol", &s.protocol},
                              {"created_at", &s.created_at},
                              {"updated_at", &s.updated_at}}) {
    if (auto r = text(column, *into); !r) return fail(std::move(r).error());
  }
  auto port = row.integer("port");
  if (!port) return fail(std::move(port).error());
  // A stored port outside 0..65535 fails the row instead of wrapping. A stored 0 is read as it is,
  // even though writes refuse it.
  if (*port < 0 || *port > std::numeric_limits<std::uint16_t>::max()) {
    return fail(DbError::column_decode("port", "out of range integral type conversion attempted"));
  }
  s.port = static_cast<std::uint16_t>(*port);
  auto auth = row.text("auth_type");
  if (!auth) return fail(std::move(auth).error());
  // An unknown auth_type text reads back as Password rather than failing the row.
  s.auth_type = auth_type_from_text(*auth).value_or(AuthType::Password);
  auto passive = row.optional_integer("use_passive_mode");
  if (!passive) return fail(std::move(passive).error());
  // NULL leaves use_passive_mode unset. Any nonzero integer reads as true.
  if (*passive) s.use_passive_mode = **passive != 0;
  auto folder = row.optional_text("folder_id");
  if (!folder) return fail(std::move(folder).error());
  s.folder_id = std::move(*folder);
  auto password = row.optional_blob("encrypted_password");
  if (!password) return fail(std::move(password).error());
  out.encrypted_password = std::move(*password);
  auto key = row.optional_blob("encrypted_private_key");
  if (!key) return fail(std::move(key).error());
  out.encrypted_private_key = std::move(*key);
  return out;
}

// Maps true to 1, false to 0 and absent to NULL, matching how decode reads the value back.
db::Value passive_value(const std::optional<bool>& v) {
  return v ? db::Value(static_cast<std::int64_t>(*v ? 1 : 0)) : db::Value(nullptr);
}

// The sealed string is stored as a BLOB, not as text.
db::Value blob_or_null(const std::optional<std::string>& v) {
  return v ? db::Value(db::Blob{*v}) : db::Value(nullptr);
}

// An absent secret stays absent without a call to the cipher. An encryption failure is returned
// before the caller writes anything.
Result<std::optional<std::string>> seal(const crypto::CryptoManager& crypto,
                                        const std::optional<std::string>& secret) {
  if (!secret) return std::optional<std::string>();
  auto blob = crypto::encrypt(crypto, *secret);
  if (!blob) return fail(std::move(blob).error());
  return std::optional<std::string>(std::move(*blob));
}

}  // namespace

// Three outcomes: an error, an empty optional when no row has this id, or the decoded row. A row
// that exists but does not decode is an error, not an absent row.
Result<std::optional<ServerRow>> ServerManager::find_row(const std::string& id) {
  auto row = db_->fetch_optional("SELECT * FROM servers WHERE id = ?", {db::Value(id)});
  if (!row) return fail(db_error(std::move(row).error()));
  if (!*row) return std::optional<ServerRow>();
  auto decoded = decode(**row);
  if (!decoded) return fail(db_error(std::move(decoded).error()));
  return std::optional<ServerRow>(std::move(*decoded));
}

// Drops the sealed secrets and turns a missing row into NotFound with the id quoted.
Result<Server> ServerManager::get_server(const std::string& id) {
  auto row = find_row(id);
  if (!row) return fail(std::move(row).error());
  if (!*row) return fail(AppError::not_found("Server not found: " + quote_for_error(id)));
  return std::move((*row)->server);
}

Result<std::vector<ServerRow>> ServerManager::list_rows() {
  // Rows come back sorted by name, and a single undecodable row fails the whole list.
  auto rows = db_->fetch_all("SELECT * FROM servers ORDER BY name");
  if (!rows) return fail(db_error(std::move(rows).error()));
  std::vector<ServerRow> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) {
    auto decoded = decode(r);
    if (!decoded) return fail(db_error(std::move(decoded).error()));
    out.push_back(std::move(*decoded));
  }
  return out;
}

// The servers from list_rows, without their sealed secrets.
Result<std::vector<Server>> ServerManager::list_servers() {
  auto rows = list_rows();
  if (!rows) return fail(std::move(rows).error());
  std::vector<Server> out;
  out.reserve(rows->size());
  for (auto& r : *rows) out.push_back(std::move(r.server));
  return out;
}

// The address check and both seals run before the insert, so a bad address or a failed seal leaves
// the table untouched. created_at and updated_at are not given in this insert.
Result<Server> ServerManager::create_server(const ServerInput& input) {
  ORVANE_TRY(check_server_address(input.host, input.port, input.username));
  std::string id = new_id();
  auto password = seal(*crypto_, input.password);
  if (!password) return fail(std::move(password).error());
  auto private_key = seal(*crypto_, input.private_key);
  if (!private_key) return fail(std::move(private_key).error());
  auto inserted = db_->execute(
      "INSERT INTO servers (id, name, host, port, username, auth_type, protocol, "
      "use_passive_mode, encrypted_password, encrypted_private_key, folder_id) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {db::Value(id), db::Value(input.name), db::Value(input.host),
       db::Value(static_cast<std::int64_t>(input.port)), db::Value(input.username),
       db::Value(std::string(auth_type_text(input.auth_type))), db::Value(input.protocol),
       passive_value(input.use_passive_mode), blob_or_null(*password), blob_or_null(*private_key),
       db::Params::text(input.folder_id)});
  // A rejected insert is reported by the field that broke the table's constraint, when one can be
  // told.
  if (!inserted) return fail(write_error(std::move(inserted).error(), input));
  // Reads back by the new id, so the result carries the timestamps as stored.
  return get_server(id);
}

Result<Server> ServerManager::update_server(const std::string& id, const ServerInput& input) {
  ORVANE_TRY(check_server_address(input.host, input.port, input.username));
  constexpr console::Tag tag{"ServerManager::update_server", console::Stream::Out};
  console::line(tag, Symbol::Edit, "Updating server: " + id);
  console::line(tag, Symbol::Details,
                "New values - name: " + input.name + ", host: " + input.host +
                    ", port: " + std::to_string(input.port) + ", username: " + input.username +
                    ", auth_type: " + variant_name(input.auth_type));
  // Only whether a secret was given is logged, never its text.
  console::line(tag, Symbol::Key, "New password provided: " + yes_no(input.password.has_value()));
  console::line(tag, Symbol::Key,
                "New private_key provided: " + yes_no(input.private_key.has_value()));

  // The existing row is read first for its sealed secrets, which an absent input field keeps.
  auto existing = find_row(id);
  if (!existing) return fail(std::move(existing).error());
  if (!*existing) {
    console::line(tag, Symbol::Error, "Server not found: " + id);
    return fail(AppError::not_found("Server not found: " + quote_for_error(id)));
  }
  const ServerRow& row = **existing;
  console::line(tag, Symbol::Details, "Existing server found");
  console::line(tag, Symbol::Key,
                "Existing has encrypted_password: " + yes_no(row.encrypted_password.has_value()));
  console::line(
      tag, Symbol::Key,
      "Existing has encrypted_private_key: " + yes_no(row.encrypted_private_key.has_value()));

  // Absent means keep what is stored, present (even empty) means replace.
  auto choose = [&](const std::optional<std::string>& given,
                    const std::optional<std::string>& stored,
                    const char* what) -> Result<std::optional<std::string>> {
    // A given empty string seals an empty secret and replaces the stored one. An absent one
    // returns the stored blob as it is, with no decrypt and re-encrypt, so the same bytes are
    // written back.
    if (given) {
      console::line(tag, Symbol::Secure, std::string("Encrypting new ") + what + "...");
      return seal(*crypto_, given);
    }
    console::line(tag, Symbol::Reuse, std::string("Keeping existing ") + what);
    return stored;
  };
  auto password = choose(input.password, row.encrypted_password, "password");
  if (!password) return fail(std::move(password).error());
  auto private_key = choose(input.private_key, row.encrypted_private_key, "private key");
  if (!private_key) return fail(std::move(private_key).error());

  console::line(tag, Symbol::Key, "Final encrypted_password: " + yes_no(password->has_value()));
  console::line(tag, Symbol::Key,
                "Final encrypted_private_key: " + yes_no(private_key->has_value()));
  console::line(tag, Symbol::Save, "Updating database...");
  // Every column except id and created_at is overwritten from input, so an absent use_passive_mode
  // is stored as NULL. updated_at is set by the database, not by the caller.
  auto updated = db_->execute(
      "UPDATE servers SET name = ?, host = ?, port = ?, username = ?, auth_type = ?, "
      "protocol = ?, use_passive_mode = ?, encrypted_password = ?, encrypted_private_key = ?, "
      "folder_id = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
      {db::Value(input.name), db::Value(input.host),
       db::Value(static_cast<std::int64_t>(input.port)), db::Value(input.username),
       db::Value(std::string(auth_type_text(input.auth_type))), db::Value(input.protocol),
       passive_value(input.use_passive_mode), blob_or_null(*password), blob_or_null(*private_key),
       db::Params::text(input.folder_id), db::Value(id)});
  // Constraint failures are reworded just as in create_server.
  if (!updated) return fail(write_error(std::move(updated).error(), input));
  console::line(tag, Symbol::Ok, "Database updated successfully");
  return get_server(id);
}

Result<void> ServerManager::delete_server(const std::string& id) {
  auto deleted = db_->execute("DELETE FROM servers WHERE id = ?", {db::Value(id)});
  if (!deleted) return fail(db_error(std::move(deleted).error()));
  // A result of zero from the DELETE is reported as NotFound, so deleting the same id twice fails
  // the second time.
  if (*deleted == 0) return fail(AppError::not_found("Server not found: " + quote_for_error(id)));
  return {};
}

// Opens both secrets of one server. A decrypt failure on either stops with that error, so the
// caller never gets one secret without the other.
Result<Credentials> ServerManager::get_credentials(const std::string& id) {
  constexpr console::Tag tag{"ServerManager::get_credentials", console::Stream::Out};
  console::line(tag, Symbol::Secure, "Fetching credentials for server: " + id);
  auto found = find_row(id);
  if (!found) return fail(std::move(found).error());
  if (!*found) {
    console::line(tag, Symbol::Error, "Server not found: " + id);
    return fail(AppError::not_found("Server not found: " + quote_for_error(id)));
  }
  const ServerRow& row = **found;
  console::line(tag, Symbol::Details, "Server row retrieved");
  console::line(tag, Symbol::Key,
                "Has encrypted_password: " + yes_no(row.encrypted_password.has_value()));
  console::line(tag, Symbol::Key,
                "Has encrypted_private_key: " + yes_no(row.encrypted_private_key.has_value()));

  auto open = [&](const std::optional<std::string>& blob, const std::string& what,
                  const std::string& capitalised) -> Result<std::optional<std::string>> {
    if (!blob) {
      console::line(tag, Symbol::Info, "No " + what + " to decrypt");
      return std::optional<std::string>();
    }
    console::line(tag, Symbol::Unlock, "Decrypting " + what + "...");
    auto text = crypto::decrypt(*crypto_, *blob);
    if (!text) {
      // The failure's debug text is logged before the error is passed up unchanged.
      console::line(tag, Symbol::Error, "Failed to decrypt " + what + ": " + text.error().debug());
      return fail(std::move(text).error());
    }
    console::line(tag, Symbol::Ok, capitalised + " decrypted successfully");
    return std::optional<std::string>(std::move(*text));
  };
  Credentials out;
  auto password = open(row.encrypted_password, "password", "Password");
  if (!password) return fail(std::move(password).error());
  out.password = std::move(*password);
  auto private_key = open(row.encrypted_private_key, "private key", "Private key");
  if (!private_key) return fail(std::move(private_key).error());
  out.private_key = std::move(*private_key);
  console::line(tag, Symbol::Ok, "Credentials retrieved successfully");
  return out;
}

}  // namespace orvane::server_manager
