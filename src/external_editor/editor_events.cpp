#include "external_editor/editor_events.h"

namespace orvane::external_editor {

void announce_opened(const App& app, const std::string& file_id, const std::string& workspace_id) {
  (void)emit_event(app, kFileOpened, {file_id, workspace_id});
}

void announce_changed(const App& app, const std::string& file_id, bool auto_sync) {
  (void)emit_event(app, kFileChanged, {file_id, auto_sync});
}

void announce_synced(const App& app, const std::string& file_id) {
  (void)emit_event(app, kFileSynced, {file_id});
}

void announce_sync_error(const App& app, const std::string& file_id, const AppError& error) {
  (void)emit_event(app, kFileSyncError, {file_id, error.to_string()});
}

}  // namespace orvane::external_editor
