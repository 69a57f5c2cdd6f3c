/*
 * Decides whether a watcher event is a real save and uploads the local copy. change_callback
 * shares one WatchedCopy with the watcher. On each event, on_external_file_event compares the
 * copy's modification time with the time taken after the download, counts the save through
 * upload_turns and runs handle_external_file_change on the app's pool. That task, and sync_now for
 * manual requests, take an upload turn and upload through the caller's StartUpload. They mark the
 * record synced only when the turn shows no save arrived during the upload.
 */
#include "external_editor/copy_sync.h"

#include <fcntl.h>

#include <cerrno>

#include "core/fs_util.h"
#include "core/log.h"
#include "external_editor/editor_events.h"

namespace orvane::external_editor {

namespace {

constexpr console::Tag kTag{"ExternalEditor", console::Stream::Err};
const std::string kRule = [] {
  std::string rule;
  // Fifty-four box-drawing characters frame each event's log block.
  for (int i = 0; i < 54; ++i) rule += "\u2501";
  return rule;
}();

// Seconds compare first, then nanoseconds: {5, 200} is newer than {5, 100} but not newer than {6,
// 0}.
bool newer(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

std::int64_t seconds_of(const std::optional<timespec>& t) {
  // Unreadable, zero or negative times become 0.
  return t && t->tv_sec > 0 ? static_cast<std::int64_t>(t->tv_sec) : 0;
}

// The copy itself: a link planted in its place is not followed, and
// nothing but a regular file is read (a FIFO would block the read).
Result<UniqueFd> open_copy(const std::string& path) {
  auto usable = check_path("Failed to open local file: ", path);
  if (!usable) return fail(AppError::ssh(usable.error().to_string()));
  // O_NONBLOCK keeps open itself from waiting on a FIFO before the type check below can reject it.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    return fail(
        AppError::ssh("Failed to open local file: " + IoError::from_errno(errno).display()));
  }
  // fstat on the descriptor checks the very file that will be read, whatever the path names later.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return fail(
        AppError::ssh("Failed to get file metadata: " + IoError::from_errno(errno).display()));
  }
  if (!S_ISREG(st.st_mode)) {
    return fail(AppError::ssh("Failed to open local file: not a regular file"));
  }
  return fd;
}

// An upload of its own, let go when it returns.
Result<void> upload_copy(const StartUpload& start_upload, const ExternalEditorFile& file) {
  auto send = start_upload(file.session_id);
  if (!send) return fail(std::move(send).error());
  // On failure the started upload is dropped with send; on success the descriptor moves into send.
  UniqueFd copy = ORVANE_TRY(open_copy(file.local_temp_path));
  return (*send)(std::move(copy), file.remote_path);
}

void on_external_file_event(const std::shared_ptr<const WatchedCopy>& copy) {
  // The log shows whole seconds, but the decision below compares full timespecs.
  auto now = modified_time(copy->local_path);
  std::int64_t current = seconds_of(now);
  std::int64_t initial = copy->initial.tv_sec;
  console::plain(console::Stream::Err, kRule);
  console::line(kTag, "\U0001F514 File change detected!");
  console::line(kTag, "   File ID: " + copy->file_id);
  console::line(kTag, "   Initial timestamp: " + std::to_string(initial));
  console::line(kTag, "   Current timestamp: " + std::to_string(current));
  // Clamped at 0 so an older copy logs no negative difference.
  console::line(kTag, "   Time difference: " +
                          std::to_string(current > initial ? current - initial : 0) + " seconds");
  // Compared to the nanosecond: a save within the second of the download
  // is a change too.
  if (!now || now->tv_sec < 0 || !newer(*now, copy->initial)) {
    console::line(kTag, "\u274C Ignoring event - file not actually modified by user");
    console::plain(console::Stream::Err, kRule);
    return;
  }
  console::line(kTag, "\u2705 File actually modified by user!");
  console::line(kTag, "\U0001F4E4 Emitting 'external-file-changed' event to frontend");
  console::plain(console::Stream::Err, kRule);
  // Counted here, before the task starts, so an upload already running
  // cannot mark this save as synced.
  std::uint64_t change = copy->editor->upload_turns().note_change(copy->file_id);
  // The task holds the shared copy until it ends, and note_handled pairs with note_change whether
  // the task ran or the spawn failed.
  if (!copy->tasks->spawn([copy, change] {
        handle_external_file_change(*copy, change);
        copy->editor->upload_turns().note_handled(copy->file_id);
      })) {
    console::line(kTag, "\u274C No thread could be started to handle the change");
    copy->editor->upload_turns().note_handled(copy->file_id);
  }
}

}  // namespace

std::optional<timespec> modified_time(const std::string& path) {
  struct stat st {};
  // Unlike open_copy, stat follows symbolic links.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mtim;
}

std::int64_t modified_seconds(const std::string& path) {
  return seconds_of(modified_time(path));
}

FileWatcher::Callback change_callback(WatchedCopy copy) {
  auto shared = std::make_shared<const WatchedCopy>(std::move(copy));
  // Each event reuses the same shared copy, which the spawned task keeps alive beyond the
  // callback.
  return [shared](const std::string&) { on_external_file_event(shared); };
}

void handle_external_file_change(const WatchedCopy& copy, std::uint64_t change) {
  if (!copy.events->is_open()) return;  // the application is ending
  EventSink& events = *copy.events;
  (void)copy.editor->set_synced(copy.file_id, false);
  announce_changed(events, copy.file_id, copy.auto_sync);
  if (!copy.auto_sync) return;
  auto record = copy.editor->get_file(copy.file_id);
  // A failed lookup and a missing record both stop without any event.
  if (!record || !*record) return;  // closed meanwhile
  auto turn = copy.editor->upload_turns().take(copy.file_id);
  if (turn.covers(change)) return;  // a later upload already took this save
  // Uploaded to the path and session fixed at opening.
  ExternalEditorFile file = std::move(**record);
  file.session_id = copy.session_id;
  file.remote_path = copy.remote_path;
  if (auto uploaded = upload_copy(copy.start_upload, file); !uploaded) {
    console::plain(console::Stream::Err,
                   "Auto-sync upload failed: " + uploaded.error().to_string());
    // The record stays unsynced, and the page receives the error text.
    announce_sync_error(events, copy.file_id, uploaded.error());
    return;
  }
  turn.uploaded();
  // A save noticed during the upload is uploaded next and reports then.
  if (!turn.unchanged()) return;
  (void)copy.editor->set_synced(copy.file_id, true);
  // The stored time is what keeps_unsent_edits compares with later. An unreadable or pre-1970 time
  // keeps the old value.
  if (auto t = modified_time(file.local_temp_path); t && t->tv_sec >= 0) {
    (void)copy.editor->set_last_modified(copy.file_id, t->tv_sec);
  }
  announce_synced(events, copy.file_id);
}

Result<void> sync_now(EventSink& events, ExternalEditor& editor, const StartUpload& start_upload,
                      const std::string& file_id) {
  // Every failure, from the lookup to storing the time, reaches the page once before it is
  // returned.
  auto attempt = [&]() -> Result<void> {
    auto record = editor.get_file(file_id);
    if (!record) return fail(std::move(record).error());
    if (!*record) return fail(AppError::text("File not found"));
    auto turn = editor.upload_turns().take(file_id);
    // Unlike the change task, this uses the record's own session and remote path.
    if (auto uploaded = upload_copy(start_upload, **record); !uploaded) {
      return fail(std::move(uploaded).error());
    }
    turn.uploaded();
    // A save made during the upload leaves the record unsynced, and this call succeeds without a
    // synced event.
    if (!turn.unchanged()) return {};
    if (auto marked = editor.set_synced(file_id, true); !marked) {
      return fail(std::move(marked).error());
    }
    auto t = modified_time((*record)->local_temp_path);
    if (!t)
      return fail(
          AppError::text("Failed to get file metadata: " + IoError::from_errno(errno).display()));
    // Here a pre-1970 time is an error, whereas the change task skips it.
    if (t->tv_sec < 0) return fail(AppError::text("Failed to convert time: time before 1970"));
    if (auto marked = editor.set_last_modified(file_id, t->tv_sec); !marked) {
      return fail(std::move(marked).error());
    }
    announce_synced(events, file_id);
    return {};
  };
  auto result = attempt();
  if (!result) announce_sync_error(events, file_id, result.error());
  return result;
}

bool keeps_unsent_edits(const ExternalEditorFile& file, const FileWatcher& watcher) {
  // Any one sign is enough. For example, a stored time of 100 and a copy at 101 keeps edits, while
  // an unreadable copy reads as 0 and does not.
  return !file.is_synced || watcher.is_watching(file.id) ||
         modified_seconds(file.local_temp_path) > file.last_modified;
}

}  // namespace orvane::external_editor
