/*
 * Sends the four external-file events, each with a JSON payload keyed by file_id. The result of
 * emit_event is dropped, so a failed send never reaches the caller.
 */
#include "commands/external_file_events.h"

namespace orvane::external_file_events {

namespace {

void send(const App& app, const char* event, OrderedJson payload) {
  (void)emit_event(app, event, payload);
}

}  // namespace

void opened(const App& app, const std::string& file_id, const std::string& workspace_id) {
  send(app, "external-file-opened", {{"file_id", file_id}, {"workspace_id", workspace_id}});
}

// auto_sync goes out as a JSON boolean, not as text.
void changed(const App& app, const std::string& file_id, bool auto_sync) {
  send(app, "external-file-changed", {{"file_id", file_id}, {"auto_sync", auto_sync}});
}

void synced(const App& app, const std::string& file_id) {
  send(app, "external-file-synced", {{"file_id", file_id}});
}

void sync_error(const App& app, const std::string& file_id, const std::string& error) {
  send(app, "external-file-sync-error", {{"file_id", file_id}, {"error", error}});
}

}  // namespace orvane::external_file_events
