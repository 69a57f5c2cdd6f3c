// The four events that tell the page about files opened in an external
// editor. Sending is fire-and-forget: a failure to send is dropped.
#pragma once

#include <string>

#include "core/event_sink.h"

namespace orvane::external_editor {

void announce_opened(EventSink& events, const std::string& file_id,
                     const std::string& workspace_id);
// `auto_sync` is the setting the file was opened with, so the page asks
// about exactly the saves that are not uploaded by themselves.
void announce_changed(EventSink& events, const std::string& file_id, bool auto_sync);
void announce_synced(EventSink& events, const std::string& file_id);
void announce_sync_error(EventSink& events, const std::string& file_id, const AppError& error);

}  // namespace orvane::external_editor
