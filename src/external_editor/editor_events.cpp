#include "external_editor/editor_events.h"

namespace orvane::external_editor {

namespace {

void send(const App& app, const char* event, OrderedJson payload) {
  (void)emit_event(app, event, payload);
}

}  // namespace

void announce_opened(const App& app, const std::string& file_id, const std::string& workspace_id) {
  send(app, "external-file-opened", {{"file_id", file_id}, {"workspace_id", workspace_id}});
}

void announce_changed(const App& app, const std::string& file_id, bool auto_sync) {
  send(app, "external-file-changed", {{"file_id", file_id}, {"auto_sync", auto_sync}});
}

void announce_synced(const App& app, const std::string& file_id) {
  send(app, "external-file-synced", {{"file_id", file_id}});
}

void announce_sync_error(const App& app, const std::string& file_id, const AppError& error) {
  send(app, "external-file-sync-error", {{"file_id", file_id}, {"error", error.to_string()}});
}

}  // namespace orvane::external_editor
