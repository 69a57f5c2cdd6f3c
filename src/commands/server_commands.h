/*
 * Declares the server commands the page calls: creating, listing, fetching, updating and deleting
 * saved servers through a ServerManager, reading one server's secrets, and exporting or importing
 * servers as JSON text. Each returns a Result, so a failure reaches the caller as a value. Only
 * import_servers takes the whole AppState instead of the manager, together with an optional target
 * folder id.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server_manager/server_manager.h"
#include "state/app_state.h"

namespace orvane::commands {

// A saved server's secrets as the page receives them: one the server does not
// have is left out. Wiped when the answer has been written.
struct ServerCredentials {
  std::optional<std::string> password;
  std::optional<std::string> private_key;

  ServerCredentials() = default;
  // Copying and move assignment are deleted, so a set of secrets lives in one object at a time;
  // move construction is the one way to pass them on, for instance into a returned Result.
  ServerCredentials(const ServerCredentials&) = delete;
  ServerCredentials& operator=(const ServerCredentials&) = delete;
  ServerCredentials(ServerCredentials&& other) noexcept;
  ServerCredentials& operator=(ServerCredentials&&) = delete;
  ~ServerCredentials();
};
// A field whose optional is empty is left out of the record, and the C++ member private_key is
// written under the key privateKey.
ORVANE_RECORD(ServerCredentials, omittable_field("password", &ServerCredentials::password),
              omittable_field("privateKey", &ServerCredentials::private_key))

Result<server_manager::Server> create_server(server_manager::ServerInput server,
                                             server_manager::ServerManager& servers);
Result<std::vector<server_manager::Server>> list_servers(server_manager::ServerManager& servers);
Result<server_manager::Server> get_server(std::string id, server_manager::ServerManager& servers);
Result<server_manager::Server> update_server(std::string id, server_manager::ServerInput server,
                                             server_manager::ServerManager& servers);
Result<void> delete_server(std::string id, server_manager::ServerManager& servers);
Result<ServerCredentials> get_server_credentials(std::string server_id,
                                                 server_manager::ServerManager& servers);

// Export takes the chosen ids and gives back one string; import takes such text and returns a list
// of servers.
Result<std::string> export_servers(std::vector<std::string> server_ids,
                                   server_manager::ServerManager& servers);
Result<std::vector<server_manager::Server>> import_servers(
    std::string json_data, std::optional<std::string> target_folder_id, state::AppState& state);

}  // namespace orvane::commands
