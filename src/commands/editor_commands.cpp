#include "commands/editor_commands.h"

#include "external_editor/editor_launch.h"

namespace orvane::commands {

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
