#pragma once

#include <string>

#include "external_editor/external_editor.h"

namespace orvane::commands {

Result<std::optional<ExternalEditorFile>> get_external_file(std::string file_id,
                                                            ExternalEditor& editor);
Result<std::vector<ExternalEditorFile>> list_external_files(std::string workspace_id,
                                                            ExternalEditor& editor);
Result<std::vector<ExternalEditorFile>> get_unsaved_external_files(ExternalEditor& editor);
bool check_editor_installed(std::string editor_type);
Result<EditorPreferences> get_editor_preferences(ExternalEditor& editor);
Result<void> save_editor_preferences(EditorPreferences preferences, ExternalEditor& editor);

}  // namespace orvane::commands
