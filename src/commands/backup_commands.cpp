/*
 * Server-only backups pass straight to ServerManager. The full backup writes settings.json (editor
 * preferences and folders) and server_connections.json (servers with opened secrets) into a new
 * timestamped folder. The full import checks the path, reads and strictly parses both files, and
 * only then hands the servers to the open profile's ServerManager, answering the settings text
 * unchanged.
 */
#include "commands/backup_commands.h"

#include <locale.h>
#include <sys/stat.h>

#include <ctime>

#include "commands/command_frame.h"
#include "core/fs_util.h"
#include "core/regular_file.h"
#include "core/user_dirs.h"
#include "external_editor/external_editor.h"
#include "folder_manager/folder_manager.h"

namespace orvane::commands {

namespace fs = std::filesystem;

Result<server_manager::BackupFile> export_servers_backup(server_manager::ServerManager& servers) {
  return servers.export_servers();
}

Result<server_manager::ImportResult> import_servers_backup(server_manager::BackupFile backup_data,
                                                           server_manager::ServerManager& servers) {
  return servers.import_servers(backup_data);
}

std::string backup_folder_name(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  // Month names and am/pm in English whatever the user's locale.
  locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
  char buf[128];
  // %P gives lowercase am/pm; text that does not fit makes strftime_l return 0 and the name empty.
  std::size_t n = ::strftime_l(buf, sizeof buf, "Backup_%B_%d_%Y_%I_%M_%S_%P", &local, c_locale);
  ::freelocale(c_locale);
  return std::string(buf, n);
}

namespace {

// Downloads, then documents, then the working directory; if all fail, the empty path leaves the
// backup folder's path relative.
fs::path backup_parent() {
  if (auto d = downloads_dir()) return *d;
  if (auto d = documents_dir()) return *d;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? fs::path() : cwd;
}

Json folder_object(const folder_manager::Folder& f) {
  // parentId is JSON null for a folder without a parent.
  return Json{{"createdAt", f.created_at},
              {"id", f.id},
              {"name", f.name},
              {"parentId", f.parent_id ? Json(*f.parent_id) : Json(nullptr)},
              {"updatedAt", f.updated_at}};
}

Json preferences_object(const external_editor::EditorPreferences& p) {
  return Json{{"autoSync", p.auto_sync},
              {"cleanupOnClose", p.cleanup_on_close},
              {"customCommand", p.custom_command ? Json(*p.custom_command) : Json(nullptr)},
              {"editorType", p.editor_type},
              {"enabled", p.enabled}};
}

// The folder is the user's choice, so its files may be anything: only
// regular files are read, and only to a bounded size.
Result<std::string> read_text_file(const fs::path& path) {
  auto file = open_regular_file(path);
  if (!file) return fail(AppError::text(file.error().display()));
  auto bytes = read_regular_file(*file);
  if (!bytes) return fail(AppError::text(bytes.error().display()));
  if (!is_valid_utf8(*bytes)) return fail(AppError::text("stream did not contain valid UTF-8"));
  return std::move(*bytes);
}

template <typename T>
Result<T> parse_file(const std::string& text) {
  auto json = parse_json_strict(text);
  if (!json) return fail(std::move(json).error());
  return from_json<T>(*json);
}

}  // namespace

Result<std::string> export_full_backup(state::AppState& state) {
  // Each part comes from the profile open at the time it is read.
  auto editor = ORVANE_TRY(profile_member<external_editor::ExternalEditor>(state));
  auto prefs = ORVANE_TRY(editor->get_preferences());
  auto folder_manager = ORVANE_TRY(profile_member<folder_manager::FolderManager>(state));
  auto folders = ORVANE_TRY(folder_manager->list_folders());
  auto server_manager = ORVANE_TRY(profile_member<server_manager::ServerManager>(state));
  auto servers = ORVANE_TRY(server_manager->export_unencrypted_servers());

  OrderedJson settings = OrderedJson::object();
  // theme and editor are always null; only externalEditor and folders carry data.
  settings["theme"] = nullptr;
  settings["editor"] = nullptr;
  settings["externalEditor"] = OrderedJson(preferences_object(prefs));
  settings["folders"] = OrderedJson::array();
  for (const auto& f : folders) settings["folders"].push_back(OrderedJson(folder_object(f)));

  // The name has one-second resolution, so two exports within one second share a folder.
  fs::path dir = backup_parent() / backup_folder_name(std::time(nullptr));
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The files hold opened secrets: the folder and the files are the user's alone.
  if (ec || ::chmod(dir.c_str(), 0700) != 0) {
    int code = ec ? ec.value() : errno;
    return fail(AppError::text("Failed to create backup directory: " +
                               IoError::from_errno(code).display()));
  }
  // settings.json is written first, so a failure on the servers file leaves settings.json in the
  // folder.
  if (auto w = write_file_atomic(dir / "settings.json", dump_json(settings, 2), 0600); !w) {
    return fail(AppError::text("Failed to write settings.json: " + w.error().display()));
  }
  if (auto w =
          write_file_atomic(dir / "server_connections.json", dump_json(to_json(servers), 2), 0600);
      !w) {
    return fail(AppError::text("Failed to write server_connections.json: " + w.error().display()));
  }
  return path_text(dir);
}

Result<std::string> import_full_backup(std::string folder_path, state::AppState& state) {
  // A bad path is reported with the settings.json wording, since that file is read first.
  ORVANE_TRY(check_path("Failed to read settings.json: ", folder_path));
  fs::path dir(folder_path);
  auto settings_text = read_text_file(dir / "settings.json");
  if (!settings_text)
    return fail(
        AppError::text("Failed to read settings.json: " + settings_text.error().to_string()));
  // Parsed only to reject a malformed file; the parsed value is dropped and the raw text is
  // answered.
  if (auto settings = parse_file<server_manager::AppSettingsExport>(*settings_text); !settings) {
    return fail(AppError::text("Failed to parse settings.json: " + settings.error().to_string()));
  }
  auto servers_text = read_text_file(dir / "server_connections.json");
  if (!servers_text)
    return fail(AppError::text("Failed to read server_connections.json: " +
                               servers_text.error().to_string()));
  auto servers = parse_file<std::vector<server_manager::UnencryptedServerExport>>(*servers_text);
  if (!servers)
    return fail(
        AppError::text("Failed to parse server_connections.json: " + servers.error().to_string()));

  // Reached only after both files read and parsed, so a bad file in either imports nothing.
  auto server_manager = ORVANE_TRY(state::profile_member<server_manager::ServerManager>(state));
  ORVANE_TRY(server_manager->import_unencrypted_servers(*servers));
  return std::move(*settings_text);
}

}  // namespace orvane::commands
