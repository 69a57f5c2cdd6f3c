/*
 * Declares the backup commands: server-only export and import through a ServerManager, full export
 * and import of settings and servers by folder, and the backup folder's name.
 */
#pragma once

#include <string>

#include "server_manager/server_manager.h"
#include "state/app_state.h"
#include "state/profile_member.h"

namespace orvane::commands {

Result<server_manager::BackupFile> export_servers_backup(server_manager::ServerManager& servers);
Result<server_manager::ImportResult> import_servers_backup(server_manager::BackupFile backup_data,
                                                           server_manager::ServerManager& servers);
Result<std::string> export_full_backup(state::AppState& state);
Result<std::string> import_full_backup(std::string folder_path, state::AppState& state);

// The backup folder's name for a local time: "Backup_December_13_2026_02_05_09_pm".
std::string backup_folder_name(std::time_t when);

}  // namespace orvane::commands
