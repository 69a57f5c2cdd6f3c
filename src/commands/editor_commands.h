#pragma once

#include <cstdint>
#include <string>

#include "core/app_handle.h"
#include "external_editor/external_editor.h"

namespace orvane::state {
struct AppState;
}

namespace orvane::commands {

Result<std::optional<external_editor::ExternalEditorFile>> get_external_file(
    std::string file_id, external_editor::ExternalEditor& editor);
Result<std::vector<external_editor::ExternalEditorFile>> list_external_files(
    std::string workspace_id, external_editor::ExternalEditor& editor);
Result<std::vector<external_editor::ExternalEditorFile>> get_unsaved_external_files(
    external_editor::ExternalEditor& editor);
bool check_editor_installed(std::string editor_type);
Result<external_editor::EditorPreferences> get_editor_preferences(
    external_editor::ExternalEditor& editor);
Result<void> save_editor_preferences(external_editor::EditorPreferences preferences,
                                     external_editor::ExternalEditor& editor);

// The copy's name in its record's folder: "{session}_{last component}", or
// "{session}_untitled" when the path has no usable last component.
std::string temp_file_name(const std::string& session_id, const std::string& remote_path);

Result<external_editor::ExternalEditorFile> open_in_external_editor(std::string session_id,
                                                                    std::string remote_path,
                                                                    std::string workspace_id,
                                                                    state::AppState& state,
                                                                    const AppHandle& app);
Result<void> sync_external_file(std::string file_id, state::AppState& state, const AppHandle& app);
Result<void> close_external_file(std::string file_id, bool cleanup, state::AppState& state);
// Both answer the number of records selected; a copy with edits not yet
// uploaded, or still watched, is kept with its record.
Result<std::uint64_t> cleanup_old_temp_files(state::AppState& state);
Result<std::uint64_t> cleanup_all_temp_files(state::AppState& state);

}  // namespace orvane::commands
