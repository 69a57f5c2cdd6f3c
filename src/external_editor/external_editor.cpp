/*
 * Stores and reads the records of files opened in an external editor and the single row of editor
 * preferences through the database pool, and deletes temporary copies under the temporary folder.
 * File queries share one column list and are decoded by read_file_record, row by row or through
 * read_file_records for whole lists, while every write is reduced by executed to success or a
 * database error. The class keeps no state beyond the pool and temp_dir_, so its methods need no
 * particular call order.
 */
#include "external_editor/external_editor.h"

#include <unistd.h>

#include <cerrno>

namespace orvane::external_editor {

namespace {

// The trailing space lets each caller append its WHERE clause directly, and list_all_files uses it
// bare, with no ORDER BY, so those rows come in whatever order the database yields.
constexpr const char* kSelectFiles =
    "SELECT id, session_id, remote_path, local_temp_path, last_modified, is_synced, "
    "workspace_id, created_at FROM external_editor_files ";

// All eight columns are read before any is checked, then the loop returns the first failing column
// in the order listed, so a row with several bad columns reports only the id-most one.
Result<ExternalEditorFile> read_file_record(const db::Row& r) {
  auto id = r.text("id");
  auto session = r.text("session_id");
  auto remote = r.text("remote_path");
  auto local = r.text("local_temp_path");
  auto modified = r.integer("last_modified");
  auto synced = r.boolean("is_synced");
  auto workspace = r.text("workspace_id");
  auto created = r.text("created_at");
  // Each entry is null for a column that decoded and points at its error otherwise.
  for (const DbError* e :
       {id ? nullptr : &id.error(), session ? nullptr : &session.error(),
        remote ? nullptr : &remote.error(), local ? nullptr : &local.error(),
        modified ? nullptr : &modified.error(), synced ? nullptr : &synced.error(),
        workspace ? nullptr : &workspace.error(), created ? nullptr : &created.error()}) {
    if (e) return fail(AppError::database(*e));
  }
  return ExternalEditorFile{std::move(*id),        std::move(*session), std::move(*remote),
                            std::move(*local),     *modified,           *synced,
                            std::move(*workspace), std::move(*created)};
}

// A failed query becomes a database error; a single undecodable row fails the whole call, so a
// caller never gets a partial list.
Result<std::vector<ExternalEditorFile>> read_file_records(
    Expected<std::vector<db::Row>, DbError> rows) {
  if (!rows) return fail(AppError::database(std::move(rows).error()));
  std::vector<ExternalEditorFile> files;
  files.reserve(rows->size());
  for (const auto& row : *rows) {
    auto file = read_file_record(row);
    if (!file) return fail(std::move(file).error());
    files.push_back(std::move(*file));
  }
  return files;
}

// The success value of the statement is dropped, so callers see only whether it ran.
template <typename T>
Result<void> executed(Expected<T, DbError> outcome) {
  if (!outcome) return fail(AppError::database(std::move(outcome).error()));
  return {};
}

}  // namespace

Result<std::optional<ExternalEditorFile>> ExternalEditor::get_file(const std::string& id) {
  auto row = db_->fetch_optional(std::string(kSelectFiles) + "WHERE id = ?", {id});
  if (!row) return fail(AppError::database(std::move(row).error()));
  // An absent row is a successful empty answer, distinct from a query error.
  if (!*row) return std::optional<ExternalEditorFile>();
  auto file = read_file_record(**row);
  if (!file) return fail(std::move(file).error());
  return std::optional<ExternalEditorFile>(std::move(*file));
}

Result<std::vector<ExternalEditorFile>> ExternalEditor::list_workspace_files(
    const std::string& workspace_id) {
  // The header notes the date is compared as text, so the order is only right while createdAt
  // strings sort like their times.
  return read_file_records(
      db_->fetch_all(std::string(kSelectFiles) + "WHERE workspace_id = ? ORDER BY created_at DESC",
                     {workspace_id}));
}

Result<std::vector<ExternalEditorFile>> ExternalEditor::list_unsynced_files() {
  // The boolean is stored as 0 or 1, matching the std::int64_t binding in insert_file and
  // set_synced.
  return read_file_records(
      db_->fetch_all(std::string(kSelectFiles) + "WHERE is_synced = 0 ORDER BY created_at DESC"));
}

Result<void> ExternalEditor::insert_file(const ExternalEditorFile& f) {
  return executed(db_->execute(
      "INSERT INTO external_editor_files (id, session_id, remote_path, local_temp_path, "
      "last_modified, is_synced, workspace_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {f.id, f.session_id, f.remote_path, f.local_temp_path, f.last_modified,
       std::int64_t{f.is_synced}, f.workspace_id, f.created_at}));
}

Result<std::vector<ExternalEditorFile>> ExternalEditor::list_files_older_than(std::int64_t cutoff) {
  // The comparison is strict: a record whose last_modified equals cutoff is not returned.
  return read_file_records(
      db_->fetch_all(std::string(kSelectFiles) + "WHERE last_modified < ?", {cutoff}));
}

Result<std::vector<ExternalEditorFile>> ExternalEditor::list_all_files() {
  return read_file_records(db_->fetch_all(kSelectFiles));
}

Result<void> ExternalEditor::set_synced(const std::string& id, bool is_synced) {
  return executed(db_->execute("UPDATE external_editor_files SET is_synced = ? WHERE id = ?",
                               {std::int64_t{is_synced}, id}));
}

Result<void> ExternalEditor::set_last_modified(const std::string& id, std::int64_t seconds) {
  return executed(db_->execute("UPDATE external_editor_files SET last_modified = ? WHERE id = ?",
                               {seconds, id}));
}

Result<void> ExternalEditor::delete_file_record(const std::string& id) {
  return executed(db_->execute("DELETE FROM external_editor_files WHERE id = ?", {id}));
}

Result<void> ExternalEditor::remove_temp_file(const std::string& path) const {
  std::filesystem::path copy(path);
  // A copy that is already gone counts as removed, but any other unlink error stops before the
  // folder is touched.
  if (::unlink(copy.c_str()) != 0 && errno != ENOENT) {
    return fail(AppError::io(IoError::from_errno(errno)));
  }
  // The folder is ours alone: links in it are removed, never followed.
  std::filesystem::path folder = copy.parent_path();
  if (folder.parent_path() == temp_dir_ && folder != temp_dir_) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    // A folder removed meanwhile is not a failure, as with the copy above.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      return fail(AppError::io(IoError::from_errno(ec.value())));
    }
  }
  return {};
}

Result<EditorPreferences> ExternalEditor::get_preferences() {
  auto row = db_->fetch_optional(
      "SELECT enabled, editor_type, custom_command, auto_sync, cleanup_on_close "
      "FROM editor_preferences WHERE id = 1");
  if (!row) return fail(AppError::database(std::move(row).error()));
  EditorPreferences prefs;
  // No stored row yields the defaults from EditorPreferences rather than an error.
  if (!*row) return prefs;
  const db::Row& r = **row;
  auto enabled = r.boolean("enabled");
  auto type = r.text("editor_type");
  // Read as optional so a NULL column gives an empty custom_command instead of a failure.
  auto command = r.optional_text("custom_command");
  auto sync = r.boolean("auto_sync");
  auto cleanup = r.boolean("cleanup_on_close");
  // As in read_file_record, the first failing column aborts the read, so defaults are never mixed
  // with stored values.
  for (const DbError* e : {enabled ? nullptr : &enabled.error(), type ? nullptr : &type.error(),
                           command ? nullptr : &command.error(), sync ? nullptr : &sync.error(),
                           cleanup ? nullptr : &cleanup.error()}) {
    if (e) return fail(AppError::database(*e));
  }
  prefs.enabled = *enabled;
  prefs.editor_type = std::move(*type);
  prefs.custom_command = std::move(*command);
  prefs.auto_sync = *sync;
  prefs.cleanup_on_close = *cleanup;
  return prefs;
}

Result<void> ExternalEditor::save_preferences(const EditorPreferences& p) {
  // The id is fixed at 1, the same row get_preferences reads.
  auto written = db_->execute(
      "INSERT OR REPLACE INTO editor_preferences "
      "(id, enabled, editor_type, custom_command, auto_sync, cleanup_on_close) "
      "VALUES (1, ?, ?, ?, ?, ?)",
      {std::int64_t{p.enabled}, p.editor_type, db::Params::text(p.custom_command),
       std::int64_t{p.auto_sync}, std::int64_t{p.cleanup_on_close}});
  return executed(std::move(written));
}

}  // namespace orvane::external_editor
