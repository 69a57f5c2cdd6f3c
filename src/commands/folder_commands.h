/*
 * Declares the folder commands. Each one takes its FolderManager by reference as the last
 * argument, so the caller chooses which manager to act on, and the optional parent, target or
 * folder ids may be empty.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "folder_manager/folder_manager.h"

namespace orvane::commands {

Result<folder_manager::Folder> create_folder(std::string name, std::optional<std::string> parent_id,
                                             folder_manager::FolderManager& folders);
Result<std::vector<folder_manager::Folder>> list_folders(folder_manager::FolderManager& folders);
// Answers a Folder, not an optional, so an id with no folder can only come back as a failure.
Result<folder_manager::Folder> get_folder(std::string id, folder_manager::FolderManager& folders);
Result<void> rename_folder(std::string id, std::string new_name,
                           folder_manager::FolderManager& folders);
Result<void> move_folder(std::string id, std::optional<std::string> new_parent_id,
                         folder_manager::FolderManager& folders);
Result<void> delete_folder(std::string id, std::optional<std::string> move_servers_to,
                           folder_manager::FolderManager& folders);
Result<void> move_server_to_folder(std::string server_id, std::optional<std::string> folder_id,
                                   folder_manager::FolderManager& folders);
// Answers server ids as plain strings; whether subfolders are included depends on recursive.
Result<std::vector<std::string>> get_servers_in_folder(std::optional<std::string> folder_id,
                                                       bool recursive,
                                                       folder_manager::FolderManager& folders);

}  // namespace orvane::commands
