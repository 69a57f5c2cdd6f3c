#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app_state/app_state.h"
#include "server_manager/server_manager.h"

namespace orvane::commands {

Result<Server> create_server(ServerInput server, AppState& state);
Result<std::vector<Server>> list_servers(AppState& state);
Result<Server> get_server(std::string id, AppState& state);
Result<Server> update_server(std::string id, ServerInput server, AppState& state);
Result<void> delete_server(std::string id, AppState& state);
Result<Json> get_server_credentials(std::string server_id, AppState& state);

Result<std::string> export_servers(std::vector<std::string> server_ids, AppState& state);
Expected<std::vector<Server>, std::string> import_servers(
    std::string json_data, std::optional<std::string> target_folder_id, AppState& state);

}  // namespace orvane::commands
