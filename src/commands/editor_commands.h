#pragma once

#include <cstdint>
#include <string>

#include "core/app_handle.h"
#include "external_editor/external_editor.h"

namespace orvane {
struct AppState;
}

namespace orvane::commands {

Result<std::optional<ExternalEditorFile>> get_external_file(std::string file_id,
                                                            ExternalEditor& editor);
Result<std::vector<ExternalEditorFile>> list_external_files(std::string workspace_id,
                                                            ExternalEditor& editor);
Result<std::vector<ExternalEditorFile>> get_unsaved_external_files(ExternalEditor& editor);
bool check_editor_installed(std::string editor_type);
Result<EditorPreferences> get_editor_preferences(ExternalEditor& editor);
Result<void> save_editor_preferences(EditorPreferences preferences, ExternalEditor& editor);

// The copy's name in its record's folder: "{session}_{last component}", or
// "{session}_untitled" when the path has no usable last component.
std::string temp_file_name(const std::string& session_id, const std::string& remote_path);

Result<ExternalEditorFile> open_in_external_editor(std::string session_id, std::string remote_path,
                                                   std::string workspace_id, AppState& state,
                                                   const AppHandle& app);
Result<void> sync_external_file(std::string file_id, AppState& state, const AppHandle& app);
Result<void> close_external_file(std::string file_id, bool cleanup, AppState& state);
// Both answer the number of records selected; a copy with edits not yet
// uploaded, or still watched, is kept with its record.
Result<std::uint64_t> cleanup_old_temp_files(AppState& state);
Result<std::uint64_t> cleanup_all_temp_files(AppState& state);

}  // namespace orvane::commands
