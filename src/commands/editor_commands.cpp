#include "commands/editor_commands.h"

#include "external_editor/editor_launch.h"

namespace orvane::commands {

Result<std::optional<ExternalEditorFile>> get_external_file(std::string file_id,
                                                            ExternalEditor& editor) {
  return editor.get_file(file_id);
}

Result<std::vector<ExternalEditorFile>> list_external_files(std::string workspace_id,
                                                            ExternalEditor& editor) {
  return editor.list_workspace_files(workspace_id);
}

Result<std::vector<ExternalEditorFile>> get_unsaved_external_files(ExternalEditor& editor) {
  return editor.list_unsynced_files();
}

bool check_editor_installed(std::string editor_type) {
  return external_editor::is_editor_installed(editor_type);
}

Result<EditorPreferences> get_editor_preferences(ExternalEditor& editor) {
  return editor.get_preferences();
}

Result<void> save_editor_preferences(EditorPreferences preferences, ExternalEditor& editor) {
  return editor.save_preferences(preferences);
}

}  // namespace orvane::commands
