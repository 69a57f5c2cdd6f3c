/*
 * Runs the server commands against a ServerManager, wipes the password and private key copies it
 * handles, and converts servers to and from a JSON exchange format. Secrets are overwritten with
 * OpenSSL's cleanse call in several places: on inputs after create and update, on credentials read
 * from the manager once copied out, and on a ServerCredentials when it is moved from or destroyed.
 * Export writes only name, host, port, username and auth type, with no secrets. Import checks and
 * creates entries one by one and stops at the first failure.
 */
#include "commands/server_commands.h"

#include <openssl/crypto.h>

#include "commands/command_frame.h"
#include "state/profile_member.h"

namespace orvane::commands {

namespace {

// Overwrites the string's bytes in place; the size is unchanged, so the optional still holds a
// string of the same length.
void wipe(std::optional<std::string>& secret) {
  if (secret) OPENSSL_cleanse(secret->data(), secret->size());
}

}  // namespace

Result<server_manager::Server> create_server(server_manager::ServerInput server,
                                             server_manager::ServerManager& servers) {
  // The result is held aside so the secrets are wiped before returning, whether creation worked or
  // not.
  auto created = servers.create_server(server);
  wipe(server.password);
  wipe(server.private_key);
  return created;
}

Result<std::vector<server_manager::Server>> list_servers(server_manager::ServerManager& servers) {
  return servers.list_servers();
}

Result<server_manager::Server> get_server(std::string id, server_manager::ServerManager& servers) {
  return servers.get_server(id);
}

Result<server_manager::Server> update_server(std::string id, server_manager::ServerInput server,
                                             server_manager::ServerManager& servers) {
  auto updated = servers.update_server(id, server);
  wipe(server.password);
  wipe(server.private_key);
  return updated;
}

Result<void> delete_server(std::string id, server_manager::ServerManager& servers) {
  return servers.delete_server(id);
}

// Copies the secrets, then wipes the source's, so a moved-from object holds only overwritten
// bytes.
ServerCredentials::ServerCredentials(ServerCredentials&& other) noexcept
    : password(other.password), private_key(other.private_key) {
  wipe(other.password);
  wipe(other.private_key);
}

ServerCredentials::~ServerCredentials() {
  wipe(password);
  wipe(private_key);
}

Result<ServerCredentials> get_server_credentials(std::string server_id,
                                                 server_manager::ServerManager& servers) {
  // Kept where it was read, so the secrets are wiped in place.
  auto creds = servers.get_credentials(server_id);
  if (!creds) return fail(std::move(creds).error());
  ServerCredentials out;
  out.password = creds->password;
  out.private_key = creds->private_key;
  wipe(creds->password);
  wipe(creds->private_key);
  return out;
}

Result<std::string> export_servers(std::vector<std::string> server_ids,
                                   server_manager::ServerManager& servers) {
  // An unknown id stops the export with get_server's failure; no partial document is returned.
  Json list = Json::array();
  for (const auto& id : server_ids) {
    server_manager::Server server = ORVANE_TRY(servers.get_server(id));
    list.push_back(Json{{"authType", server_manager::auth_type_text(server.auth_type)},
                        {"host", server.host},
                        {"name", server.name},
                        {"port", server.port},
                        {"username", server.username}});
  }
  Json document{{"servers", std::move(list)}, {"version", "1.0"}};
  // Written with a two-space indent.
  return dump_json(OrderedJson(document), 2);
}

namespace {

// The first failing test of one entry, in the documented order.
std::optional<std::string> invalid_entry(const Json& entry) {
  // The lambda also fails for an entry that is not an object, so a bare number or string fails at
  // 'name'.
  auto is_string = [&](const char* key) {
    return entry.is_object() && entry.contains(key) && entry[key].is_string();
  };
  if (!is_string("name")) return "Invalid server: missing 'name'";
  if (!is_string("host")) return "Invalid server: missing 'host'";
  const Json* port = entry.contains("port") ? &entry["port"] : nullptr;
  // A whole number written without a fraction or exponent, from 0 to 65535.
  bool port_ok = port && ((port->is_number_unsigned() && port->get<std::uint64_t>() <= 65535) ||
                          (port->is_number_integer() && !port->is_number_unsigned() &&
                           port->get<std::int64_t>() >= 0 && port->get<std::int64_t>() <= 65535));
  // For example 22 and 65535 pass, while -1, 70000, 22.0 and "22" all fail and are reported as
  // missing.
  if (!port_ok) return "Invalid server: missing 'port'";
  if (!is_string("username")) return "Invalid server: missing 'username'";
  if (!is_string("authType")) return "Invalid server: missing 'authType'";
  // auth_type_from_text decides which texts are valid; an unknown one is quoted into the message.
  const auto& auth = entry["authType"].get_ref<const std::string&>();
  if (!server_manager::auth_type_from_text(auth))
    return "Invalid authType: " + quote_for_error(auth);
  return std::nullopt;
}

}  // namespace

// Stops at the first invalid entry or failed creation. Servers created before it stay, and the
// call returns the failure, not the list.
Result<std::vector<server_manager::Server>> import_servers(
    std::string json_data, std::optional<std::string> target_folder_id, state::AppState& state) {
  Json document;
  try {
    document = Json::parse(json_data);
  } catch (const Json::parse_error& e) {
    return fail(AppError::text("Invalid JSON format: " + json_parse_error_text(e)));
  }
  if (!document.is_object() || !document.contains("servers") || !document["servers"].is_array()) {
    return fail(AppError::text("Invalid format: missing 'servers' array"));
  }
  std::vector<server_manager::Server> created;
  for (const Json& entry : document["servers"]) {
    if (auto invalid = invalid_entry(entry)) return fail(AppError::text(std::move(*invalid)));
    // Taken per entry: a profile switch mid-way sends later entries to the new profile.
    auto servers = ORVANE_TRY(state::profile_member<server_manager::ServerManager>(state));
    server_manager::ServerInput input;
    input.name = entry["name"];
    input.host = entry["host"];
    // The range check above keeps this value within uint16.
    input.port = entry["port"].get<std::uint16_t>();
    input.username = entry["username"];
    input.auth_type =
        *server_manager::auth_type_from_text(entry["authType"].get_ref<const std::string&>());
    // Every imported server is SSH with passive mode on, since the format carries neither field.
    input.protocol = "ssh";
    input.use_passive_mode = true;
    // Every entry goes to the same target folder, or to no folder when none is given.
    input.folder_id = target_folder_id;
    created.push_back(ORVANE_TRY(servers->create_server(input)));
  }
  return created;
}

}  // namespace orvane::commands
