#include "commands/folder_commands.h"

#include <memory>

namespace orvane::commands {

Result<Folder> create_folder(std::string name, std::optional<std::string> parent_id,
                             AppState& state) {
  auto folders = active_profile::member(state, &ActiveProfile::folder_manager);
  if (!folders) return fail(std::move(folders).error());
  return (*folders)->create_folder(name, parent_id);
}

Result<std::vector<Folder>> list_folders(AppState& state) {
  auto folders = active_profile::member(state, &ActiveProfile::folder_manager);
  if (!folders) return fail(std::move(folders).error());
  return (*folders)->list_folders();
}

Result<Folder> get_folder(std::string id, AppState& state) {
  auto folders = active_profile::member(state, &ActiveProfile::folder_manager);
  if (!folders) return fail(std::move(folders).error());
  return (*folders)->get_folder(id);
}

Result<void> rename_folder(std::string id, std::string new_name, AppState& state) {
  auto folders = active_profile::member(state, &ActiveProfile::folder_manager);
  if (!folders) return fail(std::move(folders).error());
  return (*folders)->rename_folder(id, new_name);
}

Result<void> move_folder(std::string id, std::optional<std::string> new_parent_id,
                         AppState& state) {
  auto folders = active_profile::member(state, &ActiveProfile::folder_manager);
  if (!folders) return fail(std::move(folders).error());
  return (*folders)->move_folder(id, new_parent_id);
}

Result<void> delete_folder(std::string id, std::optional<std::string> move_servers_to,
                           AppState& state) {
  auto folders = active_profile::member(state, &ActiveProfile::folder_manager);
  if (!folders) return fail(std::move(folders).error());
  return (*folders)->delete_folder(id, move_servers_to);
}

Result<void> move_server_to_folder(std::string server_id, std::optional<std::string> folder_id,
                                   AppState& state) {
  auto folders = active_profile::member(state, &ActiveProfile::folder_manager);
  if (!folders) return fail(std::move(folders).error());
  return (*folders)->move_server_to_folder(server_id, folder_id);
}

Result<std::vector<std::string>> get_servers_in_folder(std::optional<std::string> folder_id,
                                                       bool recursive, AppState& state) {
  auto folders = active_profile::member(state, &ActiveProfile::folder_manager);
  if (!folders) return fail(std::move(folders).error());
  return (*folders)->get_servers_in_folder(folder_id, recursive);
}

}  // namespace orvane::commands
