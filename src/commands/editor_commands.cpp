/*
 * Carries the external-editor commands of the active profile. Opening a remote file downloads it
 * over SFTP into a folder of its own, records it with the profile's ExternalEditor and, when the
 * preferences enable it, watches the copy and launches the editor. Syncing uploads a copy through
 * a fresh SFTP session per upload, and closing stops the watch and deletes the record. The two
 * cleanups remove old or all copies with their records. The AppState file watcher is keyed by the
 * record's id, and that same id is used to watch, unwatch and forget upload turns.
 */
#include "commands/editor_commands.h"

#include <chrono>
#include <filesystem>

#include "core/fs_util.h"
#include "core/log.h"
#include "core/new_id.h"
#include "core/owner_only.h"
#include "core/time_text.h"
#include "external_editor/copy_sync.h"
#include "external_editor/editor_events.h"
#include "external_editor/editor_launch.h"
#include "external_editor/file_watcher.h"
#include "sftp_client/sftp_client.h"
#include "state/active_profile.h"

namespace orvane::commands {

namespace {

constexpr console::Tag kTag{"ExternalEditor", console::Stream::Err};

using ProfileRef = std::shared_ptr<const state::ActiveProfile>;

// Unwraps the active profile into a shared pointer; holding it keeps the profile's members alive
// for as long as the command uses them.
Result<ProfileRef> active(const state::AppState& state) {
  auto profile = state::active_profile::get_active(state);
  if (!profile) return fail(std::move(profile).error());
  return std::move(*profile);
}

// The copies' uploads: a fresh SFTP session for each, closed when the
// upload lets it go.
external_editor::StartUpload sftp_uploads(std::shared_ptr<sftp_client::SessionCache> sessions) {
  // The lambda keeps its own share of the session cache, so uploads started later still reach it.
  // Each call opens a session and answers a sender bound to it, or the open's error.
  return [sessions = std::move(sessions)](
             const std::string& session_id) -> Result<external_editor::SendCopy> {
    auto session = ORVANE_TRY(sessions->open_sftp_session(session_id));
    // The sender holds its own share of the session, so the session lives as long as this sender
    // is kept.
    return [session](UniqueFd copy, const std::string& remote_path) {
      return sftp_client::upload_open_file(*session, std::move(copy), remote_path, {});
    };
  };
}

}  // namespace

Result<std::optional<external_editor::ExternalEditorFile>> get_external_file(
    std::string file_id, external_editor::ExternalEditor& editor) {
  return editor.get_file(file_id);
}

Result<std::vector<external_editor::ExternalEditorFile>> list_external_files(
    std::string workspace_id, external_editor::ExternalEditor& editor) {
  return editor.list_workspace_files(workspace_id);
}

Result<std::vector<external_editor::ExternalEditorFile>> get_unsaved_external_files(
    external_editor::ExternalEditor& editor) {
  return editor.list_unsynced_files();
}

bool check_editor_installed(std::string editor_type) {
  return external_editor::is_editor_installed(editor_type);
}

Result<external_editor::EditorPreferences> get_editor_preferences(
    external_editor::ExternalEditor& editor) {
  return editor.get_preferences();
}

Result<void> save_editor_preferences(external_editor::EditorPreferences preferences,
                                     external_editor::ExternalEditor& editor) {
  return editor.save_preferences(preferences);
}

// Walks components from the right, splitting on "/" and "\". For example, session "s1" and path
// "/srv/app/": the trailing empty part is skipped, then "app" is taken, giving "s1_app". A last
// component of ".." stops the walk with no name, giving "s1_untitled" rather than the parent's
// name.
std::string temp_file_name(const std::string& session_id, const std::string& remote_path) {
  std::string name;
  std::size_t end = remote_path.size();
  while (end > 0) {
    std::size_t start = remote_path.find_last_of("/\\", end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    std::string part = remote_path.substr(start, end - start);
    // end moves to just before the separator. When the component began at index 0, end becomes 0
    // and the loop ends after this pass.
    end = start == 0 ? 0 : start - 1;
    // Empty parts from repeated or trailing separators, and ".", are skipped, so the walk moves
    // one component left.
    if (part.empty() || part == ".") continue;
    if (part != "..") name = std::move(part);
    break;
  }
  return session_id + "_" + (name.empty() ? "untitled" : name);
}

Result<external_editor::ExternalEditorFile> open_in_external_editor(std::string session_id,
                                                                    std::string remote_path,
                                                                    std::string workspace_id,
                                                                    state::AppState& state,
                                                                    const AppHandle& app) {
  auto profile = active(state);
  if (!profile) return fail(std::move(profile).error());
  auto& editor = (*profile)->external_editor;
  auto& sessions = (*profile)->sftp_sessions;
  // The session is opened before anything local is made, so a bad session id leaves no folder,
  // copy or record.
  auto session = sessions->open_sftp_session(session_id);
  if (!session) return fail(std::move(session).error());

  // Each record gets a folder of its own, so two files of the same name
  // never share a copy (nor upload over each other).
  external_editor::ExternalEditorFile file;
  file.id = new_id();
  std::filesystem::path folder = editor->temp_dir() / file.id;
  // A folder that cannot be made answers as an I/O error.
  if (auto made = create_private_dir(folder); !made) {
    return fail(AppError::io(std::move(made).error()));
  }
  std::filesystem::path copy = folder / temp_file_name(session_id, remote_path);
  file.local_temp_path = path_text(copy);
  // The download keeps the mode of the file it replaces: this one is 0600.
  (void)prepare_private_file(copy);
  // A failed download removes the copy it left; no record exists yet, so there is nothing else to
  // undo.
  if (auto downloaded =
          sftp_client::download_file(**session, remote_path, file.local_temp_path, {});
      !downloaded) {
    (void)editor->remove_temp_file(file.local_temp_path);
    return fail(std::move(downloaded).error());
  }
  // Taken right after the download as the watcher's starting point. If it cannot be read, the
  // watcher starts from a zero timespec.
  auto downloaded_at = external_editor::modified_time(file.local_temp_path);
  file.session_id = session_id;
  file.remote_path = remote_path;
  file.last_modified = external_editor::modified_seconds(file.local_temp_path);
  // The copy was just downloaded, so it matches the remote file.
  file.is_synced = true;
  file.workspace_id = workspace_id;
  file.created_at = now_rfc3339();
  // A record that cannot be stored also takes its copy with it.
  if (auto stored = editor->insert_file(file); !stored) {
    (void)editor->remove_temp_file(file.local_temp_path);
    return fail(std::move(stored).error());
  }

  auto prefs = editor->get_preferences();
  if (!prefs) return fail(std::move(prefs).error());
  // With the editor disabled, the file is only downloaded and recorded, and the opened event is
  // still sent.
  if (prefs->enabled) {
    if (!external_editor::is_editor_installed(prefs->editor_type)) {
      (void)editor->remove_temp_file(file.local_temp_path);
      (void)editor->delete_file_record(file.id);
      // A missing editor undoes both the copy and the record. The error text carries the editor
      // type after the "EDITOR_NOT_FOUND:" marker.
      return fail(AppError::text("EDITOR_NOT_FOUND:" + prefs->editor_type));
    }
    // Watched before the editor starts, so even its first save is seen.
    external_editor::WatchedCopy watched{
        .events = app->events(),
        .tasks = &app->tasks(),
        .file_id = file.id,
        .session_id = session_id,
        .remote_path = remote_path,
        .local_path = file.local_temp_path,
        .editor = editor,
        .start_upload = sftp_uploads(sessions),
        .initial = downloaded_at.value_or(timespec{}),
        .auto_sync = prefs->auto_sync,
    };
    // Registered under the record's id, which is the id close_external_file later unwatches.
    if (auto watching = state.file_watcher->watch_file(
            file.id, file.local_temp_path, external_editor::change_callback(std::move(watched)));
        !watching) {
      return fail(std::move(watching).error());
    }
    // launch_editor is static; it gets the app's reaper, the preferences and the copy's path.
    if (auto launched = external_editor::ExternalEditor::launch_editor(app->reaper(), *prefs,
                                                                       file.local_temp_path);
        !launched) {
      // A failed launch stops the watch, while the record and the copy are kept.
      state.file_watcher->unwatch_file(file.id);
      return fail(std::move(launched).error());
    }
    console::line(kTag, "Initial file timestamp: " + std::to_string(file.last_modified));
  }
  // Announced on every success, whether or not an editor was launched.
  external_editor::announce_opened(*app->events(), file.id, workspace_id);
  return file;
}

Result<void> sync_external_file(std::string file_id, state::AppState& state, const AppHandle& app) {
  auto profile = active(state);
  if (!profile) {
    // A missing profile is also announced as a sync error for this file, so event listeners hear
    // of it as well as the caller.
    external_editor::announce_sync_error(*app->events(), file_id, profile.error());
    return fail(std::move(profile).error());
  }
  // Uploads take a fresh session per send, the same way as in open_in_external_editor.
  return external_editor::sync_now(*app->events(), *(*profile)->external_editor,
                                   sftp_uploads((*profile)->sftp_sessions), file_id);
}

Result<void> close_external_file(std::string file_id, bool cleanup, state::AppState& state) {
  auto profile = active(state);
  if (!profile) return fail(std::move(profile).error());
  external_editor::ExternalEditor& editor = *(*profile)->external_editor;
  auto record = editor.get_file(file_id);
  if (!record) return fail(std::move(record).error());
  // A missing record is an error, and nothing is unwatched or removed.
  if (!*record) return fail(AppError::text("File not found"));
  // The watch stops first, whether or not cleanup removes the copy.
  state.file_watcher->unwatch_file(file_id);
  // Without cleanup, the copy stays on disk while its record is deleted.
  if (cleanup) {
    if (auto removed = editor.remove_temp_file((*record)->local_temp_path); !removed) {
      return fail(std::move(removed).error());
    }
  }
  if (auto deleted = editor.delete_file_record(file_id); !deleted) {
    return fail(std::move(deleted).error());
  }
  // Reached only after the record is deleted; an earlier failure leaves the file's upload turns in
  // place.
  editor.upload_turns().forget(file_id);
  return {};
}

Result<std::uint64_t> cleanup_old_temp_files(state::AppState& state) {
  auto editor = profile_member<external_editor::ExternalEditor>(state);
  if (!editor) return fail(std::move(editor).error());
  auto now = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  // Records older than one day, which is 86400 seconds. For example, a now of 1000000 selects
  // records older than 913600.
  auto files = ORVANE_TRY((*editor)->list_files_older_than(now - 86400));
  for (const auto& file : files) {
    // Skipped files still count in the answer. The results of removing a copy or a record are
    // dropped here, whereas cleanup_all_temp_files logs them.
    if (external_editor::keeps_unsent_edits(file, *state.file_watcher)) continue;
    (void)(*editor)->remove_temp_file(file.local_temp_path);
    (void)(*editor)->delete_file_record(file.id);
  }
  return files.size();
}

Result<std::uint64_t> cleanup_all_temp_files(state::AppState& state) {
  auto editor = profile_member<external_editor::ExternalEditor>(state);
  if (!editor) return fail(std::move(editor).error());
  auto prefs = ORVANE_TRY((*editor)->get_preferences());
  // With cleanup_on_close off, nothing is listed and the answer is zero.
  if (!prefs.cleanup_on_close) return std::uint64_t{0};
  auto files = ORVANE_TRY((*editor)->list_all_files());
  for (const auto& file : files) {
    if (external_editor::keeps_unsent_edits(file, *state.file_watcher)) continue;
    // Each failure is logged as a warning and the loop goes on. The record is deleted even when
    // its copy could not be removed.
    if (auto removed = (*editor)->remove_temp_file(file.local_temp_path); !removed) {
      console::plain(console::Stream::Err, "Warning: Failed to cleanup temp file " +
                                               file.local_temp_path + ": " +
                                               removed.error().to_string());
    }
    if (auto deleted = (*editor)->delete_file_record(file.id); !deleted) {
      console::plain(console::Stream::Err, "Warning: Failed to remove file record " + file.id +
                                               ": " + deleted.error().to_string());
    }
  }
  return files.size();
}

}  // namespace orvane::commands
