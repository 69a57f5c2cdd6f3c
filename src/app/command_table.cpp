/*
 * Binds each name the page may call to the function that serves it, the names of its arguments and
 * whether it runs as a task or synchronously, all in one compile-time table. Each row comes from
 * command_entry, with the argument names given as string template parameters after the function.
 * The vault rows reuse shared record templates, one instantiation per record type. command_table
 * and event_table return read-only views of static data, which run hands to deliver_call and
 * runs_as_task. The event list comes from an include the build generates.
 */
#include "app/command_table.h"

#include <array>

// The declared events, written by the build (tools/page_events.py).
#include "app/page_events.inc"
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

namespace orvane::app {

using commands::command_entry;
using commands::CommandEntry;
using commands::CommandKind;

namespace {

// Compared in this order; the order is part of the contract with the page.
constexpr auto kCommands = std::to_array<CommandEntry>({
    // profiles
    command_entry<commands::check_setup_needed>("check_setup_needed", CommandKind::Task),
    command_entry<commands::check_legacy_db_exists>("check_legacy_db_exists", CommandKind::Task),
    command_entry<commands::get_profiles>("get_profiles", CommandKind::Task),
    command_entry<commands::create_profile, "displayName", "password", "migrateLegacy">(
        "create_profile", CommandKind::Task),
    command_entry<commands::load_profile, "id">("load_profile", CommandKind::Task),
    command_entry<commands::delete_profile, "id">("delete_profile", CommandKind::Task),
    command_entry<commands::authenticate, "password">("authenticate", CommandKind::Task),
    command_entry<commands::logout>("logout", CommandKind::Task),
    command_entry<commands::reset_database>("reset_database", CommandKind::Task),
    // servers
    command_entry<commands::create_server, "server">("create_server", CommandKind::Task),
    command_entry<commands::list_servers>("list_servers", CommandKind::Task),
    command_entry<commands::get_server, "id">("get_server", CommandKind::Task),
    command_entry<commands::update_server, "id", "server">("update_server", CommandKind::Task),
    command_entry<commands::delete_server, "id">("delete_server", CommandKind::Task),
    // folders
    command_entry<commands::create_folder, "name", "parentId">("create_folder", CommandKind::Task),
    command_entry<commands::list_folders>("list_folders", CommandKind::Task),
    command_entry<commands::get_folder, "id">("get_folder", CommandKind::Task),
    command_entry<commands::rename_folder, "id", "newName">("rename_folder", CommandKind::Task),
    command_entry<commands::move_folder, "id", "newParentId">("move_folder", CommandKind::Task),
    command_entry<commands::delete_folder, "id", "moveServersTo">("delete_folder",
                                                                  CommandKind::Task),
    command_entry<commands::move_server_to_folder, "serverId", "folderId">("move_server_to_folder",
                                                                           CommandKind::Task),
    command_entry<commands::get_servers_in_folder, "folderId", "recursive">("get_servers_in_folder",
                                                                            CommandKind::Task),
    // server list export and import
    command_entry<commands::export_servers, "serverIds">("export_servers", CommandKind::Task),
    command_entry<commands::import_servers, "jsonData", "targetFolderId">("import_servers",
                                                                          CommandKind::Task),
    // SSH terminals
    command_entry<commands::ssh_connect, "serverId">("ssh_connect", CommandKind::Task),
    command_entry<commands::ssh_send_input, "sessionId", "data">("ssh_send_input",
                                                                 CommandKind::Task),
    command_entry<commands::ssh_resize_terminal, "sessionId", "cols", "rows">("ssh_resize_terminal",
                                                                              CommandKind::Task),
    command_entry<commands::ssh_disconnect, "sessionId">("ssh_disconnect", CommandKind::Task),
    // SFTP
    command_entry<commands::sftp_list_directory, "sessionId", "path">("sftp_list_directory",
                                                                      CommandKind::Task),
    command_entry<commands::sftp_download_file, "sessionId", "remotePath", "localPath",
                  "transferId">("sftp_download_file", CommandKind::Task),
    command_entry<commands::sftp_upload_dir, "sessionId", "localDir", "remoteDir">(
        "sftp_upload_dir", CommandKind::Task),
    command_entry<commands::sftp_download_dir, "sessionId", "remoteDir", "localDir">(
        "sftp_download_dir", CommandKind::Task),
    command_entry<commands::sftp_upload_file, "sessionId", "localPath", "remotePath", "transferId">(
        "sftp_upload_file", CommandKind::Task),
    command_entry<commands::sftp_create_folder, "sessionId", "path">("sftp_create_folder",
                                                                     CommandKind::Task),
    command_entry<commands::sftp_delete, "sessionId", "path", "isDirectory">("sftp_delete",
                                                                             CommandKind::Task),
    command_entry<commands::sftp_rename, "sessionId", "oldPath", "newPath">("sftp_rename",
                                                                            CommandKind::Task),
    // local and remote files
    command_entry<commands::get_local_directory, "path">("get_local_directory", CommandKind::Task),
    command_entry<commands::get_home_directory>("get_home_directory", CommandKind::Task),
    command_entry<commands::read_remote_file, "sessionId", "path">("read_remote_file",
                                                                   CommandKind::Task),
    command_entry<commands::write_local_file, "path", "content">("write_local_file",
                                                                 CommandKind::Task),
    command_entry<commands::write_remote_file, "sessionId", "path", "content">("write_remote_file",
                                                                               CommandKind::Task),
    command_entry<commands::delete_local_file, "path">("delete_local_file", CommandKind::Task),
    command_entry<commands::delete_local_files, "paths">("delete_local_files", CommandKind::Task),
    command_entry<commands::create_local_folder, "path">("create_local_folder", CommandKind::Task),
    command_entry<commands::rename_local_file, "oldPath", "newPath">("rename_local_file",
                                                                     CommandKind::Task),
    // local shell
    command_entry<commands::local_shell_start>("local_shell_start", CommandKind::Task),
    command_entry<commands::local_shell_input, "sessionId", "data">("local_shell_input",
                                                                    CommandKind::Task),
    command_entry<commands::local_shell_resize, "sessionId", "cols", "rows">("local_shell_resize",
                                                                             CommandKind::Task),
    command_entry<commands::local_shell_stop, "sessionId">("local_shell_stop", CommandKind::Task),
    // external editor
    command_entry<commands::open_in_external_editor, "sessionId", "remotePath", "workspaceId">(
        "open_in_external_editor", CommandKind::Task),
    command_entry<commands::sync_external_file, "fileId">("sync_external_file", CommandKind::Task),
    command_entry<commands::close_external_file, "fileId", "cleanup">("close_external_file",
                                                                      CommandKind::Task),
    command_entry<commands::get_external_file, "fileId">("get_external_file", CommandKind::Task),
    command_entry<commands::list_external_files, "workspaceId">("list_external_files",
                                                                CommandKind::Task),
    command_entry<commands::check_editor_installed, "editorType">("check_editor_installed",
                                                                  CommandKind::Task),
    command_entry<commands::get_editor_preferences>("get_editor_preferences", CommandKind::Task),
    command_entry<commands::save_editor_preferences, "preferences">("save_editor_preferences",
                                                                    CommandKind::Task),
    command_entry<commands::cleanup_old_temp_files>("cleanup_old_temp_files", CommandKind::Task),
    command_entry<commands::cleanup_all_temp_files>("cleanup_all_temp_files", CommandKind::Task),
    command_entry<commands::get_unsaved_external_files>("get_unsaved_external_files",
                                                        CommandKind::Task),
    // backups
    command_entry<commands::export_full_backup>("export_full_backup", CommandKind::Task),
    command_entry<commands::import_full_backup, "folderPath">("import_full_backup",
                                                              CommandKind::Task),
    command_entry<commands::export_servers_backup>("export_servers_backup", CommandKind::Task),
    command_entry<commands::import_servers_backup, "backupData">("import_servers_backup",
                                                                 CommandKind::Task),
    // insights
    command_entry<commands::insights_check_os_support, "sessionId">("insights_check_os_support",
                                                                    CommandKind::Task),
    command_entry<commands::insights_get_system_info, "sessionId">("insights_get_system_info",
                                                                   CommandKind::Task),
    command_entry<commands::insights_get_current_metrics, "sessionId">(
        "insights_get_current_metrics", CommandKind::Task),
    command_entry<commands::insights_list_services, "sessionId">("insights_list_services",
                                                                 CommandKind::Task),
    command_entry<commands::insights_execute_service_action, "sessionId", "action", "serviceName">(
        "insights_execute_service_action", CommandKind::Task),
    command_entry<commands::insights_list_network_connections, "sessionId">(
        "insights_list_network_connections", CommandKind::Task),
    // generators and port forwarding
    command_entry<commands::password_generate, "options">("password_generate",
                                                          CommandKind::Synchronous),
    // Generating an RSA key takes seconds: never on the window's thread.
    command_entry<commands::ssh_keygen_generate, "options">("ssh_keygen_generate",
                                                            CommandKind::Task),
    command_entry<commands::port_forward_list, "serverId">("port_forward_list",
                                                           CommandKind::Synchronous),
    command_entry<commands::port_forward_create, "sessionId", "serverId", "input">(
        "port_forward_create", CommandKind::Synchronous),
    command_entry<commands::port_forward_start, "sessionId", "serverId", "forwardId">(
        "port_forward_start", CommandKind::Task),
    command_entry<commands::port_forward_stop, "serverId", "forwardId">("port_forward_stop",
                                                                        CommandKind::Synchronous),
    command_entry<commands::port_forward_delete, "serverId", "forwardId">("port_forward_delete",
                                                                          CommandKind::Synchronous),
    command_entry<commands::port_forward_update, "serverId", "forwardId", "input">(
        "port_forward_update", CommandKind::Synchronous),
    // FTP
    command_entry<commands::ftp_connect, "sessionId", "serverId">("ftp_connect", CommandKind::Task),
    command_entry<commands::ftp_list_directory, "sessionId", "path">("ftp_list_directory",
                                                                     CommandKind::Task),
    command_entry<commands::ftp_download_file, "sessionId", "remotePath", "localPath">(
        "ftp_download_file", CommandKind::Task),
    command_entry<commands::ftp_upload_file, "sessionId", "remotePath", "content", "localPath">(
        "ftp_upload_file", CommandKind::Task),
    command_entry<commands::ftp_delete_file, "sessionId", "path">("ftp_delete_file",
                                                                  CommandKind::Task),
    command_entry<commands::ftp_delete_directory, "sessionId", "path">("ftp_delete_directory",
                                                                       CommandKind::Task),
    command_entry<commands::ftp_create_directory, "sessionId", "path">("ftp_create_directory",
                                                                       CommandKind::Task),
    command_entry<commands::ftp_rename, "sessionId", "from", "to">("ftp_rename", CommandKind::Task),
    command_entry<commands::ftp_disconnect, "sessionId">("ftp_disconnect", CommandKind::Task),
    // miscellaneous
    command_entry<commands::read_local_file_bytes, "path">("read_local_file_bytes",
                                                           CommandKind::Task),
    command_entry<commands::open_url, "url">("open_url", CommandKind::Task),
    command_entry<commands::get_server_credentials, "serverId">("get_server_credentials",
                                                                CommandKind::Task),
    // containers
    command_entry<commands::encrypt_command, "paths", "output">("encrypt_command",
                                                                CommandKind::Task),
    command_entry<commands::decrypt_command, "container", "output", "recoveryKey">(
        "decrypt_command", CommandKind::Task),
    // vault projects
    command_entry<commands::create_vault_record<vault::Projects>, "input">("create_vault_project",
                                                                           CommandKind::Task),
    command_entry<commands::update_vault_record<vault::Projects>, "id", "input">(
        "update_vault_project", CommandKind::Task),
    command_entry<commands::list_vault_projects>("list_vault_projects", CommandKind::Task),
    command_entry<commands::get_vault_record<vault::Projects>, "id">("get_vault_project",
                                                                     CommandKind::Task),
    command_entry<commands::delete_vault_record<vault::Projects>, "id">("delete_vault_project",
                                                                        CommandKind::Task),
    // master password check
    command_entry<commands::verify_master_password, "password">("verify_master_password",
                                                                CommandKind::Task),
    // vault items
    command_entry<commands::create_vault_record<vault::Notes>, "input">("create_vault_note",
                                                                        CommandKind::Task),
    command_entry<commands::update_vault_record<vault::Notes>, "id", "input">("update_vault_note",
                                                                              CommandKind::Task),
    command_entry<commands::list_vault_records<vault::Notes>, "projectId">("list_vault_notes",
                                                                           CommandKind::Task),
    command_entry<commands::get_vault_record<vault::Notes>, "id">("get_vault_note",
                                                                  CommandKind::Task),
    command_entry<commands::delete_vault_record<vault::Notes>, "id">("delete_vault_note",
                                                                     CommandKind::Task),
    command_entry<commands::create_vault_record<vault::Credentials>, "input">(
        "create_vault_credential", CommandKind::Task),
    command_entry<commands::update_vault_record<vault::Credentials>, "id", "input">(
        "update_vault_credential", CommandKind::Task),
    command_entry<commands::list_vault_records<vault::Credentials>, "projectId">(
        "list_vault_credentials", CommandKind::Task),
    command_entry<commands::get_vault_record<vault::Credentials>, "id">("get_vault_credential",
                                                                        CommandKind::Task),
    command_entry<commands::delete_vault_record<vault::Credentials>, "id">(
        "delete_vault_credential", CommandKind::Task),
    command_entry<commands::create_vault_record<vault::SshRecords>, "input">(
        "create_vault_ssh_record", CommandKind::Task),
    command_entry<commands::update_vault_record<vault::SshRecords>, "id", "input">(
        "update_vault_ssh_record", CommandKind::Task),
    command_entry<commands::list_vault_records<vault::SshRecords>, "projectId">(
        "list_vault_ssh_records", CommandKind::Task),
    command_entry<commands::get_vault_record<vault::SshRecords>, "id">("get_vault_ssh_record",
                                                                       CommandKind::Task),
    command_entry<commands::delete_vault_record<vault::SshRecords>, "id">("delete_vault_ssh_record",
                                                                          CommandKind::Task),
    command_entry<commands::create_vault_record<vault::ApiKeys>, "input">("create_vault_api_key",
                                                                          CommandKind::Task),
    command_entry<commands::update_vault_record<vault::ApiKeys>, "id", "input">(
        "update_vault_api_key", CommandKind::Task),
    command_entry<commands::list_vault_records<vault::ApiKeys>, "projectId">("list_vault_api_keys",
                                                                             CommandKind::Task),
    command_entry<commands::get_vault_record<vault::ApiKeys>, "id">("get_vault_api_key",
                                                                    CommandKind::Task),
    command_entry<commands::delete_vault_record<vault::ApiKeys>, "id">("delete_vault_api_key",
                                                                       CommandKind::Task),
    command_entry<commands::create_vault_record<vault::Commands>, "input">("create_vault_command",
                                                                           CommandKind::Task),
    command_entry<commands::update_vault_record<vault::Commands>, "id", "input">(
        "update_vault_command", CommandKind::Task),
    command_entry<commands::list_vault_records<vault::Commands>, "projectId">("list_vault_commands",
                                                                              CommandKind::Task),
    command_entry<commands::get_vault_record<vault::Commands>, "id">("get_vault_command",
                                                                     CommandKind::Task),
    command_entry<commands::delete_vault_record<vault::Commands>, "id">("delete_vault_command",
                                                                        CommandKind::Task),
});
// Pins the number of rows, so adding or removing a command fails the build until this count
// changes with it, and a dropped or pasted-twice row cannot slip through unseen. It counts rows
// only. It does not catch a repeated name or a reordered row, and the order is part of the
// contract with the page.
static_assert(kCommands.size() == 123);

}  // namespace

// Returns a view over the constant table, whose storage is static, so the span never dangles. run
// passes it to deliver_call for every call and to runs_as_task to decide per name whether a call
// goes to a task. Only password_generate and the port-forward list, create, stop, delete and
// update rows are Synchronous. As the note on ssh_keygen_generate shows, anything slow belongs
// among the Tasks.
std::span<const CommandEntry> command_table() {
  return kCommands;
}

// Views the event shapes the build wrote into page_events.inc. Like the command table it is
// static, so the span stays valid, and a change to the events belongs in what the build generates
// from, not here.
std::span<const EventShape> event_table() {
  return generated::kPageEvents;
}

}  // namespace orvane::app
