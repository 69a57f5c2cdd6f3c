#pragma once

#include <string>

#include "external_editor/external_editor.h"

namespace orvane::commands {

bool check_editor_installed(std::string editor_type);
Result<EditorPreferences> get_editor_preferences(ExternalEditor& editor);
Result<void> save_editor_preferences(EditorPreferences preferences, ExternalEditor& editor);

}  // namespace orvane::commands
