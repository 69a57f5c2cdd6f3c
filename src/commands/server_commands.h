#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server_manager/server_manager.h"
#include "state/app_state.h"

namespace orvane::commands {

Result<Server> create_server(ServerInput server, ServerManager& servers);
Result<std::vector<Server>> list_servers(ServerManager& servers);
Result<Server> get_server(std::string id, ServerManager& servers);
Result<Server> update_server(std::string id, ServerInput server, ServerManager& servers);
Result<void> delete_server(std::string id, ServerManager& servers);
Result<Json> get_server_credentials(std::string server_id, ServerManager& servers);

Result<std::string> export_servers(std::vector<std::string> server_ids, ServerManager& servers);
Result<std::vector<Server>> import_servers(std::string json_data,
                                           std::optional<std::string> target_folder_id,
                                           AppState& state);

}  // namespace orvane::commands
