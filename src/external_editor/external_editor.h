// Files of one profile opened in an external editor, and the editor
// preferences; the temporary folder is shared by all profiles.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/app_error.h"
#include "core/json_io.h"
#include "db/pool.h"

namespace orvane {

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

class ExternalEditor {
 public:
  ExternalEditor(std::filesystem::path temp_dir, std::shared_ptr<db::Pool> db)
      : temp_dir_(std::move(temp_dir)), db_(std::move(db)) {}

  const std::filesystem::path& temp_dir() const { return temp_dir_; }

  // The stored preferences (row 1), or the defaults when there is no row.
  Result<EditorPreferences> get_preferences();
  // Writes row 1 whole, replacing what was there.
  Result<void> save_preferences(const EditorPreferences& preferences);

  // Starts the preferred editor on `path`, detached; fails with a plain text
  // when no process could be started.
  static Expected<void, std::string> launch_editor(const EditorPreferences& preferences,
                                                   const std::string& path);

 private:
  std::filesystem::path temp_dir_;
  std::shared_ptr<db::Pool> db_;
};

}  // namespace orvane
