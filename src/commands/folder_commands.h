#pragma once

#include <optional>
#include <string>
#include <vector>

#include "folder_manager/folder_manager.h"

namespace orvane::commands {

Result<Folder> create_folder(std::string name, std::optional<std::string> parent_id,
                             FolderManager& folders);
Result<std::vector<Folder>> list_folders(FolderManager& folders);
Result<Folder> get_folder(std::string id, FolderManager& folders);
Result<void> rename_folder(std::string id, std::string new_name, FolderManager& folders);
Result<void> move_folder(std::string id, std::optional<std::string> new_parent_id,
                         FolderManager& folders);
Result<void> delete_folder(std::string id, std::optional<std::string> move_servers_to,
                           FolderManager& folders);
Result<void> move_server_to_folder(std::string server_id, std::optional<std::string> folder_id,
                                   FolderManager& folders);
Result<std::vector<std::string>> get_servers_in_folder(std::optional<std::string> folder_id,
                                                       bool recursive, FolderManager& folders);

}  // namespace orvane::commands
