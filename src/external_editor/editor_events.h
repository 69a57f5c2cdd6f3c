// The four events that tell the page about files opened in an external
// editor. Sending is fire-and-forget: a failure to send is dropped.
#pragma once

#include <string>

#include "core/event_sink.h"
#include "core/page_event.h"

namespace orvane::external_editor {

struct ExternalFileOpenedPayload {
  std::string file_id;
  std::string workspace_id;
};
ORVANE_RECORD(ExternalFileOpenedPayload, field("file_id", &ExternalFileOpenedPayload::file_id),
              field("workspace_id", &ExternalFileOpenedPayload::workspace_id))

struct ExternalFileChangedPayload {
  std::string file_id;
  bool auto_sync = false;
};
ORVANE_RECORD(ExternalFileChangedPayload, field("file_id", &ExternalFileChangedPayload::file_id),
              field("auto_sync", &ExternalFileChangedPayload::auto_sync))

struct ExternalFilePayload {
  std::string file_id;
};
ORVANE_RECORD(ExternalFilePayload, field("file_id", &ExternalFilePayload::file_id))

struct ExternalFileSyncErrorPayload {
  std::string file_id;
  std::string error;
};
ORVANE_RECORD(ExternalFileSyncErrorPayload,
              field("file_id", &ExternalFileSyncErrorPayload::file_id),
              field("error", &ExternalFileSyncErrorPayload::error))

inline constexpr PageEvent<ExternalFileOpenedPayload> kFileOpened{"external-file-opened"};
inline constexpr PageEvent<ExternalFileChangedPayload> kFileChanged{"external-file-changed"};
inline constexpr PageEvent<ExternalFilePayload> kFileSynced{"external-file-synced"};
inline constexpr PageEvent<ExternalFileSyncErrorPayload> kFileSyncError{"external-file-sync-error"};

void announce_opened(EventSink& events, const std::string& file_id,
                     const std::string& workspace_id);
// `auto_sync` is the setting the file was opened with, so the page asks
// about exactly the saves that are not uploaded by themselves.
void announce_changed(EventSink& events, const std::string& file_id, bool auto_sync);
void announce_synced(EventSink& events, const std::string& file_id);
void announce_sync_error(EventSink& events, const std::string& file_id, const AppError& error);

}  // namespace orvane::external_editor
