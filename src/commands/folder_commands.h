#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app_state/app_state.h"
#include "folder_manager/folder_manager.h"

namespace orvane::commands {

Result<Folder> create_folder(std::string name, std::optional<std::string> parent_id,
                             AppState& state);
Result<std::vector<Folder>> list_folders(AppState& state);
Result<Folder> get_folder(std::string id, AppState& state);
Result<void> rename_folder(std::string id, std::string new_name, AppState& state);
Result<void> move_folder(std::string id, std::optional<std::string> new_parent_id, AppState& state);
Result<void> delete_folder(std::string id, std::optional<std::string> move_servers_to,
                           AppState& state);
Result<void> move_server_to_folder(std::string server_id, std::optional<std::string> folder_id,
                                   AppState& state);
Result<std::vector<std::string>> get_servers_in_folder(std::optional<std::string> folder_id,
                                                       bool recursive, AppState& state);

}  // namespace orvane::commands
