// What happens after a file was opened in an external editor: noticing that
// its copy really changed, and uploading the copy back with the upload the
// caller hands in (this module knows no protocol).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/app_error.h"
#include "core/event_sink.h"
#include "core/task_pool.h"
#include "core/unique_fd.h"
#include "external_editor/external_editor.h"
#include "external_editor/file_watcher.h"

namespace orvane::external_editor {

// Sends the opened copy to `remote_path` over an upload that has started.
using SendCopy = std::function<Result<void>(UniqueFd copy, const std::string& remote_path)>;
// Starts one upload on the SSH session `session_id` (a channel of its own,
// let go with the SendCopy). It starts before the copy is opened: when both
// fail, the session's failure is the one reported.
using StartUpload = std::function<Result<SendCopy>(const std::string& session_id)>;

// The copy's modification time, or none when it cannot be read.
std::optional<timespec> modified_time(const std::string& path);
// Whole seconds since 1970; 0 when unreadable or before 1970.
std::int64_t modified_seconds(const std::string& path);

// What one opened file's change handling holds, fixed when it was opened
// (a later change of the preferences does not reach it).
struct WatchedCopy {
  // Not the app: the app holds the watcher, which holds this.
  std::shared_ptr<EventSink> events;
  // The app's pool, where the change task runs: the app joins the watcher,
  // which holds this, before its pool goes.
  TaskPool* tasks = nullptr;
  std::string file_id;
  std::string session_id;
  std::string remote_path;
  std::string local_path;
  std::shared_ptr<ExternalEditor> editor;
  StartUpload start_upload;
  timespec initial{};  // the copy's time right after the download
  bool auto_sync = false;
};

// The watcher's callback for one opened file: when the copy is newer than
// at opening, counts the save and starts the change task on the app's pool.
FileWatcher::Callback change_callback(WatchedCopy copy);

// Marks the record not synced, tells the page and, with automatic upload,
// uploads the copy. `change` is the save's number from `note_change`.
void handle_external_file_change(const WatchedCopy& copy, std::uint64_t change);

// Uploads the record's copy on demand; answers the failure's text.
Result<void> sync_now(EventSink& events, ExternalEditor& editor, const StartUpload& start_upload,
                      const std::string& file_id);

// Edits that never reached the server: the record says so, or the copy is
// newer than its last download or upload. An open copy may get them any time.
bool keeps_unsent_edits(const ExternalEditorFile& file, const FileWatcher& watcher);

}  // namespace orvane::external_editor
