#include "external_editor/external_editor.h"

namespace orvane {

Result<EditorPreferences> ExternalEditor::get_preferences() {
  auto row = db_->fetch_optional(
      "SELECT enabled, editor_type, custom_command, auto_sync, cleanup_on_close "
      "FROM editor_preferences WHERE id = 1");
  if (!row) return fail(AppError::database(std::move(row).error()));
  EditorPreferences prefs;
  if (!*row) return prefs;
  const db::Row& r = **row;
  auto enabled = r.boolean("enabled");
  auto type = r.text("editor_type");
  auto command = r.optional_text("custom_command");
  auto sync = r.boolean("auto_sync");
  auto cleanup = r.boolean("cleanup_on_close");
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
  auto written = db_->execute(
      "INSERT OR REPLACE INTO editor_preferences "
      "(id, enabled, editor_type, custom_command, auto_sync, cleanup_on_close) "
      "VALUES (1, ?, ?, ?, ?, ?)",
      {std::int64_t{p.enabled}, p.editor_type, db::Params::text(p.custom_command),
       std::int64_t{p.auto_sync}, std::int64_t{p.cleanup_on_close}});
  if (!written) return fail(AppError::database(std::move(written).error()));
  return {};
}

}  // namespace orvane
