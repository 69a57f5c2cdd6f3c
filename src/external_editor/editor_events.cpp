/*
 * Each function fills its event's payload from the arguments and sends it with emit_event. The
 * result is discarded, so a failed send never reaches the caller.
 */
#include "external_editor/editor_events.h"

namespace orvane::external_editor {

void announce_opened(EventSink& events, const std::string& file_id,
                     const std::string& workspace_id) {
  (void)emit_event(events, kFileOpened, {file_id, workspace_id});
}

void announce_changed(EventSink& events, const std::string& file_id, bool auto_sync) {
  (void)emit_event(events, kFileChanged, {file_id, auto_sync});
}

void announce_synced(EventSink& events, const std::string& file_id) {
  (void)emit_event(events, kFileSynced, {file_id});
}

void announce_sync_error(EventSink& events, const std::string& file_id, const AppError& error) {
  (void)emit_event(events, kFileSyncError, {file_id, error.to_string()});
}

}  // namespace orvane::external_editor
