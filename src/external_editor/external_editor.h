// Files of one profile opened in an external editor, and the editor
// preferences; the temporary folder is shared by all profiles.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "core/json_io.h"
#include "core/reaper.h"
#include "db/pool.h"
#include "external_editor/upload_turns.h"

namespace orvane::external_editor {

struct EditorPreferences {
  bool enabled = true;
  std::string editor_type = "vscode";
  std::optional<std::string> custom_command;
  bool auto_sync = false;
  bool cleanup_on_close = true;
};
ORVANE_RECORD(EditorPreferences, field("enabled", &EditorPreferences::enabled),
              field("editorType", &EditorPreferences::editor_type),
              field("customCommand", &EditorPreferences::custom_command),
              field("autoSync", &EditorPreferences::auto_sync),
              field("cleanupOnClose", &EditorPreferences::cleanup_on_close))

// One remote file opened in an external editor, and its temporary copy.
struct ExternalEditorFile {
  std::string id;
  std::string session_id;
  std::string remote_path;
  std::string local_temp_path;
  std::int64_t last_modified = 0;
  bool is_synced = true;
  std::string workspace_id;
  std::string created_at;
};
ORVANE_RECORD(ExternalEditorFile, field("id", &ExternalEditorFile::id),
              field("sessionId", &ExternalEditorFile::session_id),
              field("remotePath", &ExternalEditorFile::remote_path),
              field("localTempPath", &ExternalEditorFile::local_temp_path),
              field("lastModified", &ExternalEditorFile::last_modified),
              field("isSynced", &ExternalEditorFile::is_synced),
              field("workspaceId", &ExternalEditorFile::workspace_id),
              field("createdAt", &ExternalEditorFile::created_at))

class ExternalEditor {
 public:
  ExternalEditor(std::filesystem::path temp_dir, std::shared_ptr<db::Pool> db)
      : temp_dir_(std::move(temp_dir)), db_(std::move(db)) {}

  const std::filesystem::path& temp_dir() const { return temp_dir_; }
  UploadTurns& upload_turns() { return upload_turns_; }

  // The stored preferences (row 1), or the defaults when there is no row.
  Result<EditorPreferences> get_preferences();
  Result<std::optional<ExternalEditorFile>> get_file(const std::string& id);
  // Newest first (createdAt in text order).
  Result<std::vector<ExternalEditorFile>> list_workspace_files(const std::string& workspace_id);
  Result<std::vector<ExternalEditorFile>> list_unsynced_files();

  // Writes row 1 whole, replacing what was there.
  Result<void> save_preferences(const EditorPreferences& preferences);

  Result<void> insert_file(const ExternalEditorFile& file);
  // Records whose lastModified lies before `cutoff` (whole Unix seconds).
  Result<std::vector<ExternalEditorFile>> list_files_older_than(std::int64_t cutoff);
  Result<std::vector<ExternalEditorFile>> list_all_files();
  // An unknown id changes nothing and is no failure.
  Result<void> set_synced(const std::string& id, bool is_synced);
  Result<void> set_last_modified(const std::string& id, std::int64_t seconds);
  Result<void> delete_file_record(const std::string& id);

  // Deletes the copy at `path` (a missing one is success). A copy in a
  // record's own folder of the temporary folder takes that folder with it,
  // with whatever the editor left beside the copy.
  Result<void> remove_temp_file(const std::string& path) const;

  // Starts the preferred editor on `path`, detached (`reaper` reaps it);
  // fails with a plain text when no process could be started.
  static Result<void> launch_editor(Reaper& reaper, const EditorPreferences& preferences,
                                    const std::string& path);

 private:
  std::filesystem::path temp_dir_;
  std::shared_ptr<db::Pool> db_;
  UploadTurns upload_turns_;
};

}  // namespace orvane::external_editor
