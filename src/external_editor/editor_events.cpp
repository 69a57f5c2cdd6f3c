#include "external_editor/editor_events.h"

namespace orvane::external_editor {

namespace {

void send(EventSink& events, const char* event, OrderedJson payload) {
  (void)emit_event(events, event, payload);
}

}  // namespace

void announce_opened(EventSink& events, const std::string& file_id,
                     const std::string& workspace_id) {
  send(events, "external-file-opened", {{"file_id", file_id}, {"workspace_id", workspace_id}});
}

void announce_changed(EventSink& events, const std::string& file_id, bool auto_sync) {
  send(events, "external-file-changed", {{"file_id", file_id}, {"auto_sync", auto_sync}});
}

void announce_synced(EventSink& events, const std::string& file_id) {
  send(events, "external-file-synced", {{"file_id", file_id}});
}

void announce_sync_error(EventSink& events, const std::string& file_id, const AppError& error) {
  send(events, "external-file-sync-error", {{"file_id", file_id}, {"error", error.to_string()}});
}

}  // namespace orvane::external_editor
