// The saved servers of one profile. Passwords and private keys are sealed
// with the session key before they reach the table and leave only through
// `get_credentials`; a `Server` never carries them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json_io.h"
#include "crypto/crypto_manager.h"
#include "db/pool.h"
#include "server_manager/backup_records.h"

namespace orvane::server_manager {

enum class AuthType { Password, PrivateKey };
ORVANE_ENUM(AuthType, {AuthType::Password, "password"}, {AuthType::PrivateKey, "privateKey"})

// The text form, or nothing for any other text.
std::optional<AuthType> auth_type_from_text(std::string_view text);
std::string_view auth_type_text(AuthType type);

struct Server {
  std::string id;
  std::string name;
  std::string host;
  std::uint16_t port = 0;
  std::string username;
  AuthType auth_type = AuthType::Password;
  std::string protocol;
  std::optional<bool> use_passive_mode;
  std::optional<std::string> folder_id;
  std::string created_at;
  std::string updated_at;
};
ORVANE_RECORD(Server, field("id", &Server::id), field("name", &Server::name),
              field("host", &Server::host), field("port", &Server::port),
              field("username", &Server::username), field("authType", &Server::auth_type),
              field("protocol", &Server::protocol),
              field("usePassiveMode", &Server::use_passive_mode),
              field("folderId", &Server::folder_id), field("createdAt", &Server::created_at),
              field("updatedAt", &Server::updated_at))

struct ServerInput {
  std::string name;
  std::string host;
  std::uint16_t port = 0;
  std::string username;
  AuthType auth_type = AuthType::Password;
  std::string protocol;
  std::optional<bool> use_passive_mode;
  std::optional<std::string> password;
  std::optional<std::string> private_key;
  std::optional<std::string> folder_id;
};
ORVANE_RECORD(ServerInput, field("name", &ServerInput::name), field("host", &ServerInput::host),
              field("port", &ServerInput::port), field("username", &ServerInput::username),
              field("authType", &ServerInput::auth_type), field("protocol", &ServerInput::protocol),
              field("usePassiveMode", &ServerInput::use_passive_mode),
              field("password", &ServerInput::password),
              field("privateKey", &ServerInput::private_key),
              field("folderId", &ServerInput::folder_id))

// A server's opened secrets, each absent when the server has none.
struct Credentials {
  std::optional<std::string> password;
  std::optional<std::string> private_key;
};

// One row of `servers` as stored, secrets still sealed.
struct ServerRow {
  Server server;
  std::optional<std::string> encrypted_password;
  std::optional<std::string> encrypted_private_key;
};

// The address a connection goes to: host and user name reach the SSH and
// FTP libraries as C strings (a NUL would end them early and name another
// host or user than the one shown), the port must be one a connection can
// use. Checked where a server is written and again where one is connected
// to, since an older version stored whatever it was given. Fails with a
// `Validation` error.
Result<void> check_server_address(std::string_view host, std::uint16_t port,
                                  std::string_view username);

class ServerManager {
 public:
  ServerManager(std::shared_ptr<db::Pool> db, std::shared_ptr<crypto::CryptoManager> crypto)
      : db_(std::move(db)), crypto_(std::move(crypto)) {}

  Result<Server> create_server(const ServerInput& input);
  Result<Server> get_server(const std::string& id);
  Result<std::vector<Server>> list_servers();
  Result<Server> update_server(const std::string& id, const ServerInput& input);
  Result<void> delete_server(const std::string& id);
  Result<Credentials> get_credentials(const std::string& id);

  // The stored rows, secrets sealed, ordered by name.
  Result<std::vector<ServerRow>> list_rows();

  // The servers backup: every server with its secrets still sealed, and back.
  Result<BackupFile> export_servers();
  Result<ImportResult> import_servers(const BackupFile& backup);

  // The full backup's server list, secrets opened; a secret that does not
  // open fails the export rather than leaving the backup without it.
  Result<std::vector<UnencryptedServerExport>> export_unencrypted_servers();
  // Re-creates the servers; an entry the database refuses is skipped.
  Result<void> import_unencrypted_servers(const std::vector<UnencryptedServerExport>& servers);

  const std::shared_ptr<db::Pool>& db() const { return db_; }
  const std::shared_ptr<crypto::CryptoManager>& crypto() const { return crypto_; }

 private:
  Result<std::optional<ServerRow>> find_row(const std::string& id);

  std::shared_ptr<db::Pool> db_;
  std::shared_ptr<crypto::CryptoManager> crypto_;  // the profile's one instance
};

}  // namespace orvane::server_manager
