/*
 * Forwards each folder command to the FolderManager it is given, passing the arguments through
 * unchanged and answering that manager's Result as it stands. Every check and every error
 * therefore comes from FolderManager.
 */
#include "commands/folder_commands.h"

namespace orvane::commands {

// An empty parent_id is handed on as it is; this layer does not decide what having no parent
// means.
Result<folder_manager::Folder> create_folder(std::string name, std::optional<std::string> parent_id,
                                             folder_manager::FolderManager& folders) {
  return folders.create_folder(name, parent_id);
}

Result<std::vector<folder_manager::Folder>> list_folders(folder_manager::FolderManager& folders) {
  return folders.list_folders();
}

Result<folder_manager::Folder> get_folder(std::string id, folder_manager::FolderManager& folders) {
  return folders.get_folder(id);
}

Result<void> rename_folder(std::string id, std::string new_name,
                           folder_manager::FolderManager& folders) {
  return folders.rename_folder(id, new_name);
}

Result<void> move_folder(std::string id, std::optional<std::string> new_parent_id,
                         folder_manager::FolderManager& folders) {
  return folders.move_folder(id, new_parent_id);
}

// move_servers_to is passed through as given, empty or not; what becomes of the deleted folder's
// servers is left to delete_folder.
Result<void> delete_folder(std::string id, std::optional<std::string> move_servers_to,
                           folder_manager::FolderManager& folders) {
  return folders.delete_folder(id, move_servers_to);
}

// An empty folder_id goes straight to move_server_to_folder with no check here.
Result<void> move_server_to_folder(std::string server_id, std::optional<std::string> folder_id,
                                   folder_manager::FolderManager& folders) {
  return folders.move_server_to_folder(server_id, folder_id);
}

// recursive is handed on untouched; this layer neither walks subfolders nor filters the ids.
Result<std::vector<std::string>> get_servers_in_folder(std::optional<std::string> folder_id,
                                                       bool recursive,
                                                       folder_manager::FolderManager& folders) {
  return folders.get_servers_in_folder(folder_id, recursive);
}

}  // namespace orvane::commands
