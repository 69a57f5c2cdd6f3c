#include "app/command_table.h"

#include <array>

#include "commands/backup_commands.h"
#include "commands/container_commands.h"
#include "commands/editor_commands.h"
#include "commands/folder_commands.h"
#include "commands/ftp_commands.h"
#include "commands/generator_commands.h"
#include "commands/insights_commands.h"
#include "commands/local_file_commands.h"
#include "commands/local_shell_commands.h"
#include "commands/port_forward_commands.h"
#include "commands/profile_commands.h"
#include "commands/server_commands.h"
#include "commands/sftp_commands.h"
#include "commands/ssh_commands.h"
#include "commands/url_commands.h"
#include "commands/vault_commands.h"

namespace orvane {

namespace {

// Compared in this order; the order is part of the contract with the page.
constexpr auto kCommands = std::to_array<CommandEntry>({
    // profiles
    {"check_setup_needed", CommandKind::Task, &command<commands::check_setup_needed>},
    {"check_legacy_db_exists", CommandKind::Task, &command<commands::check_legacy_db_exists>},
    {"get_profiles", CommandKind::Task, &command<commands::get_profiles>},
    {"create_profile", CommandKind::Task,
     &command<commands::create_profile, "displayName", "password", "migrateLegacy">},
    {"load_profile", CommandKind::Task, &command<commands::load_profile, "id">},
    {"delete_profile", CommandKind::Task, &command<commands::delete_profile, "id">},
    {"authenticate", CommandKind::Task, &command<commands::authenticate, "password">},
    {"logout", CommandKind::Task, &command<commands::logout>},
    {"reset_database", CommandKind::Task, &command<commands::reset_database>},
    // servers
    {"create_server", CommandKind::Task, &command<commands::create_server, "server">},
    {"list_servers", CommandKind::Task, &command<commands::list_servers>},
    {"get_server", CommandKind::Task, &command<commands::get_server, "id">},
    {"update_server", CommandKind::Task, &command<commands::update_server, "id", "server">},
    {"delete_server", CommandKind::Task, &command<commands::delete_server, "id">},
    // folders
    {"create_folder", CommandKind::Task, &command<commands::create_folder, "name", "parentId">},
    {"list_folders", CommandKind::Task, &command<commands::list_folders>},
    {"get_folder", CommandKind::Task, &command<commands::get_folder, "id">},
    {"rename_folder", CommandKind::Task, &command<commands::rename_folder, "id", "newName">},
    {"move_folder", CommandKind::Task, &command<commands::move_folder, "id", "newParentId">},
    {"delete_folder", CommandKind::Task, &command<commands::delete_folder, "id", "moveServersTo">},
    {"move_server_to_folder", CommandKind::Task,
     &command<commands::move_server_to_folder, "serverId", "folderId">},
    {"get_servers_in_folder", CommandKind::Task,
     &command<commands::get_servers_in_folder, "folderId", "recursive">},
    // server list export and import
    {"export_servers", CommandKind::Task, &command<commands::export_servers, "serverIds">},
    {"import_servers", CommandKind::Task,
     &command<commands::import_servers, "jsonData", "targetFolderId">},
    // SSH terminals
    {"ssh_connect", CommandKind::Task, &command<commands::ssh_connect, "serverId">},
    {"ssh_send_input", CommandKind::Task, &command<commands::ssh_send_input, "sessionId", "data">},
    {"ssh_resize_terminal", CommandKind::Task,
     &command<commands::ssh_resize_terminal, "sessionId", "cols", "rows">},
    {"ssh_disconnect", CommandKind::Task, &command<commands::ssh_disconnect, "sessionId">},
    // SFTP
    {"sftp_list_directory", CommandKind::Task,
     &command<commands::sftp_list_directory, "sessionId", "path">},
    {"sftp_download_file", CommandKind::Task,
     &command<commands::sftp_download_file, "sessionId", "remotePath", "localPath", "transferId">},
    {"sftp_upload_dir", CommandKind::Task,
     &command<commands::sftp_upload_dir, "sessionId", "localDir", "remoteDir">},
    {"sftp_download_dir", CommandKind::Task,
     &command<commands::sftp_download_dir, "sessionId", "remoteDir", "localDir">},
    {"sftp_upload_file", CommandKind::Task,
     &command<commands::sftp_upload_file, "sessionId", "localPath", "remotePath", "transferId">},
    {"sftp_create_folder", CommandKind::Task,
     &command<commands::sftp_create_folder, "sessionId", "path">},
    {"sftp_delete", CommandKind::Task,
     &command<commands::sftp_delete, "sessionId", "path", "isDirectory">},
    {"sftp_rename", CommandKind::Task,
     &command<commands::sftp_rename, "sessionId", "oldPath", "newPath">},
    // local and remote files
    {"get_local_directory", CommandKind::Task, &command<commands::get_local_directory, "path">},
    {"get_home_directory", CommandKind::Task, &command<commands::get_home_directory>},
    {"read_remote_file", CommandKind::Task,
     &command<commands::read_remote_file, "sessionId", "path">},
    {"write_local_file", CommandKind::Task,
     &command<commands::write_local_file, "path", "content">},
    {"write_remote_file", CommandKind::Task,
     &command<commands::write_remote_file, "sessionId", "path", "content">},
    {"delete_local_file", CommandKind::Task, &command<commands::delete_local_file, "path">},
    {"delete_local_files", CommandKind::Task, &command<commands::delete_local_files, "paths">},
    {"create_local_folder", CommandKind::Task, &command<commands::create_local_folder, "path">},
    {"rename_local_file", CommandKind::Task,
     &command<commands::rename_local_file, "oldPath", "newPath">},
    // local shell
    {"local_shell_start", CommandKind::Task, &command<commands::local_shell_start>},
    {"local_shell_input", CommandKind::Task,
     &command<commands::local_shell_input, "sessionId", "data">},
    {"local_shell_resize", CommandKind::Task,
     &command<commands::local_shell_resize, "sessionId", "cols", "rows">},
    {"local_shell_stop", CommandKind::Task, &command<commands::local_shell_stop, "sessionId">},
    // external editor
    {"open_in_external_editor", CommandKind::Task,
     &command<commands::open_in_external_editor, "sessionId", "remotePath", "workspaceId">},
    {"sync_external_file", CommandKind::Task, &command<commands::sync_external_file, "fileId">},
    {"close_external_file", CommandKind::Task,
     &command<commands::close_external_file, "fileId", "cleanup">},
    {"get_external_file", CommandKind::Task, &command<commands::get_external_file, "fileId">},
    {"list_external_files", CommandKind::Task,
     &command<commands::list_external_files, "workspaceId">},
    {"check_editor_installed", CommandKind::Task,
     &command<commands::check_editor_installed, "editorType">},
    {"get_editor_preferences", CommandKind::Task, &command<commands::get_editor_preferences>},
    {"save_editor_preferences", CommandKind::Task,
     &command<commands::save_editor_preferences, "preferences">},
    {"cleanup_old_temp_files", CommandKind::Task, &command<commands::cleanup_old_temp_files>},
    {"cleanup_all_temp_files", CommandKind::Task, &command<commands::cleanup_all_temp_files>},
    {"get_unsaved_external_files", CommandKind::Task,
     &command<commands::get_unsaved_external_files>},
    // backups
    {"export_full_backup", CommandKind::Task, &command<commands::export_full_backup>},
    {"import_full_backup", CommandKind::Task, &command<commands::import_full_backup, "folderPath">},
    {"export_servers_backup", CommandKind::Task, &command<commands::export_servers_backup>},
    {"import_servers_backup", CommandKind::Task,
     &command<commands::import_servers_backup, "backupData">},
    // insights
    {"insights_check_os_support", CommandKind::Task,
     &command<commands::insights_check_os_support, "sessionId">},
    {"insights_get_system_info", CommandKind::Task,
     &command<commands::insights_get_system_info, "sessionId">},
    {"insights_get_current_metrics", CommandKind::Task,
     &command<commands::insights_get_current_metrics, "sessionId">},
    {"insights_list_services", CommandKind::Task,
     &command<commands::insights_list_services, "sessionId">},
    {"insights_execute_service_action", CommandKind::Task,
     &command<commands::insights_execute_service_action, "sessionId", "action", "serviceName">},
    {"insights_list_network_connections", CommandKind::Task,
     &command<commands::insights_list_network_connections, "sessionId">},
    // generators and port forwarding
    {"password_generate", CommandKind::Synchronous,
     &command<commands::password_generate, "options">},
    // Generating an RSA key takes seconds: never on the window's thread.
    {"ssh_keygen_generate", CommandKind::Task, &command<commands::ssh_keygen_generate, "options">},
    {"port_forward_list", CommandKind::Synchronous,
     &command<commands::port_forward_list, "serverId">},
    {"port_forward_create", CommandKind::Synchronous,
     &command<commands::port_forward_create, "sessionId", "serverId", "input">},
    {"port_forward_start", CommandKind::Task,
     &command<commands::port_forward_start, "sessionId", "serverId", "forwardId">},
    {"port_forward_stop", CommandKind::Synchronous,
     &command<commands::port_forward_stop, "serverId", "forwardId">},
    {"port_forward_delete", CommandKind::Synchronous,
     &command<commands::port_forward_delete, "serverId", "forwardId">},
    {"port_forward_update", CommandKind::Synchronous,
     &command<commands::port_forward_update, "serverId", "forwardId", "input">},
    // FTP
    {"ftp_connect", CommandKind::Task, &command<commands::ftp_connect, "sessionId", "serverId">},
    {"ftp_list_directory", CommandKind::Task,
     &command<commands::ftp_list_directory, "sessionId", "path">},
    {"ftp_download_file", CommandKind::Task,
     &command<commands::ftp_download_file, "sessionId", "remotePath", "localPath">},
    {"ftp_upload_file", CommandKind::Task,
     &command<commands::ftp_upload_file, "sessionId", "remotePath", "content", "localPath">},
    {"ftp_delete_file", CommandKind::Task,
     &command<commands::ftp_delete_file, "sessionId", "path">},
    {"ftp_delete_directory", CommandKind::Task,
     &command<commands::ftp_delete_directory, "sessionId", "path">},
    {"ftp_create_directory", CommandKind::Task,
     &command<commands::ftp_create_directory, "sessionId", "path">},
    {"ftp_rename", CommandKind::Task, &command<commands::ftp_rename, "sessionId", "from", "to">},
    {"ftp_disconnect", CommandKind::Task, &command<commands::ftp_disconnect, "sessionId">},
    // miscellaneous
    {"read_local_file_bytes", CommandKind::Task, &command<commands::read_local_file_bytes, "path">},
    {"open_url", CommandKind::Task, &command<commands::open_url, "url">},
    {"get_server_credentials", CommandKind::Task,
     &command<commands::get_server_credentials, "serverId">},
    // containers
    {"encrypt_command", CommandKind::Task, &command<commands::encrypt_command, "paths", "output">},
    {"decrypt_command", CommandKind::Task,
     &command<commands::decrypt_command, "container", "output", "recoveryKey">},
    // vault projects
    {"create_vault_project", CommandKind::Task,
     &command<commands::create_vault_record<vault::Projects>, "input">},
    {"update_vault_project", CommandKind::Task,
     &command<commands::update_vault_record<vault::Projects>, "id", "input">},
    {"list_vault_projects", CommandKind::Task, &command<commands::list_vault_projects>},
    {"get_vault_project", CommandKind::Task,
     &command<commands::get_vault_record<vault::Projects>, "id">},
    {"delete_vault_project", CommandKind::Task,
     &command<commands::delete_vault_record<vault::Projects>, "id">},
    // master password check
    {"verify_master_password", CommandKind::Task,
     &command<commands::verify_master_password, "password">},
    // vault items
    {"create_vault_note", CommandKind::Task,
     &command<commands::create_vault_record<vault::Notes>, "input">},
    {"update_vault_note", CommandKind::Task,
     &command<commands::update_vault_record<vault::Notes>, "id", "input">},
    {"list_vault_notes", CommandKind::Task,
     &command<commands::list_vault_records<vault::Notes>, "projectId">},
    {"get_vault_note", CommandKind::Task, &command<commands::get_vault_record<vault::Notes>, "id">},
    {"delete_vault_note", CommandKind::Task,
     &command<commands::delete_vault_record<vault::Notes>, "id">},
    {"create_vault_credential", CommandKind::Task,
     &command<commands::create_vault_record<vault::Credentials>, "input">},
    {"update_vault_credential", CommandKind::Task,
     &command<commands::update_vault_record<vault::Credentials>, "id", "input">},
    {"list_vault_credentials", CommandKind::Task,
     &command<commands::list_vault_records<vault::Credentials>, "projectId">},
    {"get_vault_credential", CommandKind::Task,
     &command<commands::get_vault_record<vault::Credentials>, "id">},
    {"delete_vault_credential", CommandKind::Task,
     &command<commands::delete_vault_record<vault::Credentials>, "id">},
    {"create_vault_ssh_record", CommandKind::Task,
     &command<commands::create_vault_record<vault::SshRecords>, "input">},
    {"update_vault_ssh_record", CommandKind::Task,
     &command<commands::update_vault_record<vault::SshRecords>, "id", "input">},
    {"list_vault_ssh_records", CommandKind::Task,
     &command<commands::list_vault_records<vault::SshRecords>, "projectId">},
    {"get_vault_ssh_record", CommandKind::Task,
     &command<commands::get_vault_record<vault::SshRecords>, "id">},
    {"delete_vault_ssh_record", CommandKind::Task,
     &command<commands::delete_vault_record<vault::SshRecords>, "id">},
    {"create_vault_api_key", CommandKind::Task,
     &command<commands::create_vault_record<vault::ApiKeys>, "input">},
    {"update_vault_api_key", CommandKind::Task,
     &command<commands::update_vault_record<vault::ApiKeys>, "id", "input">},
    {"list_vault_api_keys", CommandKind::Task,
     &command<commands::list_vault_records<vault::ApiKeys>, "projectId">},
    {"get_vault_api_key", CommandKind::Task,
     &command<commands::get_vault_record<vault::ApiKeys>, "id">},
    {"delete_vault_api_key", CommandKind::Task,
     &command<commands::delete_vault_record<vault::ApiKeys>, "id">},
    {"create_vault_command", CommandKind::Task,
     &command<commands::create_vault_record<vault::Commands>, "input">},
    {"update_vault_command", CommandKind::Task,
     &command<commands::update_vault_record<vault::Commands>, "id", "input">},
    {"list_vault_commands", CommandKind::Task,
     &command<commands::list_vault_records<vault::Commands>, "projectId">},
    {"get_vault_command", CommandKind::Task,
     &command<commands::get_vault_record<vault::Commands>, "id">},
    {"delete_vault_command", CommandKind::Task,
     &command<commands::delete_vault_record<vault::Commands>, "id">},
});
static_assert(kCommands.size() == 123);

}  // namespace

std::span<const CommandEntry> command_table() {
  return kCommands;
}

}  // namespace orvane
