/*
 * Wraps the SQLite C interface. Connection::open sets up a handle with extended codes, a busy
 * timeout and foreign keys. prepare reuses or compiles a cached statement and binds Params in
 * order. execute and fetch_all step that statement, reset it for reuse and turn failures into
 * DbError through error_of. fetch_all copies each column into a Value, so every Row outlives the
 * statement, and Row's getters check the stored type by column name.
 */
#include "db/sqlite.h"

namespace orvane::db {

namespace {

// With a handle, the message and extended code describe that handle's latest failure. Without one,
// only rc is known and its generic text is used. A null message falls back to fixed text.
DbError error_of(sqlite3* db, int rc) {
  const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  int code = db ? sqlite3_extended_errcode(db) : rc;
  return DbError::database(code, message ? message : "unknown error");
}

// The indices follow the order of Value's alternatives: 0 is nullptr_t, 1 int64, 2 double, 3
// string, 4 Blob.
const char* type_name(const Value& v) {
  switch (v.index()) {
    case 0:
      return "NULL";
    case 1:
      return "INTEGER";
    case 2:
      return "REAL";
    case 3:
      return "TEXT";
    default:
      return "BLOB";
  }
}

// Example: reading an INTEGER column "id" as text gives "mismatched types; expected TEXT, found
// INTEGER" for column "id".
DbError mismatch(std::string_view column, const char* wanted, const Value& got) {
  return DbError::column_decode(std::string(column), std::string("mismatched types; expected ") +
                                                         wanted + ", found " + type_name(got));
}

}  // namespace

// A linear scan in column order, so with duplicate names, such as two joined tables both selecting
// id, the first match wins. A missing name is an "other" error, not a decode error.
Expected<const Value*, DbError> Row::find(std::string_view column) const {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == column) return &values_[i];
  }
  return fail(DbError::other("no column found for name: " + std::string(column)));
}

Expected<std::string, DbError> Row::text(std::string_view column) const {
  auto v = find(column);
  if (!v) return fail(std::move(v).error());
  // Only the string alternative passes; integers and NULL are mismatches, never converted.
  if (const auto* s = std::get_if<std::string>(*v)) return *s;
  return fail(mismatch(column, "TEXT", **v));
}

Expected<std::optional<std::string>, DbError> Row::optional_text(std::string_view column) const {
  auto v = find(column);
  if (!v) return fail(std::move(v).error());
  // NULL becomes an empty optional; any other non-text type is still a mismatch.
  if (std::holds_alternative<std::nullptr_t>(**v)) return std::optional<std::string>();
  if (const auto* s = std::get_if<std::string>(*v)) return std::optional<std::string>(*s);
  return fail(mismatch(column, "TEXT", **v));
}

Expected<std::string, DbError> Row::blob(std::string_view column) const {
  auto v = find(column);
  if (!v) return fail(std::move(v).error());
  if (const auto* b = std::get_if<Blob>(*v)) return b->bytes;
  // SQLite hands text back for a BLOB column written as text; the bytes are the same.
  if (const auto* s = std::get_if<std::string>(*v)) return *s;
  return fail(mismatch(column, "BLOB", **v));
}

Expected<std::optional<std::string>, DbError> Row::optional_blob(std::string_view column) const {
  auto v = find(column);
  if (!v) return fail(std::move(v).error());
  // NULL is checked first because blob() reports NULL as a mismatch. Everything else, including
  // text held in a BLOB column, goes through blob().
  if (std::holds_alternative<std::nullptr_t>(**v)) return std::optional<std::string>();
  auto b = blob(column);
  if (!b) return fail(std::move(b).error());
  return std::optional<std::string>(std::move(*b));
}

Expected<std::int64_t, DbError> Row::integer(std::string_view column) const {
  auto v = find(column);
  if (!v) return fail(std::move(v).error());
  // Only INTEGER storage passes; a REAL such as 1.0 is a mismatch, not truncated.
  if (const auto* i = std::get_if<std::int64_t>(*v)) return *i;
  return fail(mismatch(column, "INTEGER", **v));
}

Expected<std::optional<std::int64_t>, DbError> Row::optional_integer(
    std::string_view column) const {
  auto v = find(column);
  if (!v) return fail(std::move(v).error());
  if (std::holds_alternative<std::nullptr_t>(**v)) return std::optional<std::int64_t>();
  if (const auto* i = std::get_if<std::int64_t>(*v)) return std::optional<std::int64_t>(*i);
  return fail(mismatch(column, "INTEGER", **v));
}

Expected<bool, DbError> Row::boolean(std::string_view column) const {
  auto i = integer(column);
  if (!i) return fail(std::move(i).error());
  // Any nonzero integer is true, e.g. 2 or -1; NULL fails inside integer().
  return *i != 0;
}

Expected<Connection, DbError> Connection::open(const std::filesystem::path& path, bool create,
                                               int busy_timeout_ms) {
  sqlite3* raw = nullptr;
  // NOMUTEX turns off SQLite's locking for this handle, so one Connection must not be used from
  // two threads at once.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Connection conn(raw);  // owns the handle even when opening failed
  // raw can be non-null even on failure, so error_of reads that handle's own message before conn
  // closes it on return.
  if (rc != SQLITE_OK) return fail(error_of(raw, rc));
  // Extended codes let error_of report, e.g., a foreign-key constraint failure apart from other
  // constraint failures.
  sqlite3_extended_result_codes(raw, 1);
  // A locked database is retried for up to busy_timeout_ms before SQLITE_BUSY comes back.
  sqlite3_busy_timeout(raw, busy_timeout_ms);
  // foreign_keys is set per connection, so each opened connection runs it; if it fails, the
  // connection is discarded.
  if (auto fk = conn.execute_script("PRAGMA foreign_keys = ON"); !fk) {
    return fail(std::move(fk).error());
  }
  return conn;
}

DbError Connection::last_error() const {
  // SQLITE_ERROR is used only when there is no handle; otherwise the handle's last error is
  // reported.
  return error_of(db_.get(), SQLITE_ERROR);
}

Expected<void, DbError> Connection::execute_script(const std::string& sql) {
  char* message = nullptr;
  // sqlite3_exec stops at the first failing statement, and the statements before it stay applied.
  int rc = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message);
  sqlite3_free(message);  // the same text is available from the handle
  if (rc != SQLITE_OK) return fail(error_of(db_.get(), rc));
  return {};
}

// The returned statement stays owned by statements_. It must not be finalized by callers, and
// later prepares may evict it.
Expected<sqlite3_stmt*, DbError> Connection::prepare(const std::string& sql, const Params& params) {
  sqlite3_stmt* stmt = nullptr;
  // Clearing bindings sets every parameter to NULL, so a reuse with fewer params never sees the
  // previous call's values.
  if (auto it = statements_.find(sql); it != statements_.end()) {
    stmt = it->second.get();
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  } else {
    // Only the first statement in sql is compiled; the tail is discarded.
    int rc = sqlite3_prepare_v3(db_.get(), sql.c_str(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) return fail(error_of(db_.get(), rc));
    // Eviction follows insertion order, not use. With 100 cached, a 101st drops the first one ever
    // prepared even if it was just reused, and its deleter finalizes it.
    if (statements_.size() >= kStatementCache) {
      statements_.erase(statement_order_.front());
      statement_order_.pop_front();
    }
    statements_.emplace(sql, stmt);
    statement_order_.push_back(sql);
  }
  // Placeholders are 1-based. Surplus params make the bind return SQLITE_RANGE, which fails the
  // call; missing ones stay NULL.
  int index = 1;
  for (const Value& v : params.values()) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(v)) {
      rc = sqlite3_bind_null(stmt, index);
    } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
      rc = sqlite3_bind_int64(stmt, index, *i);
    } else if (const auto* d = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(stmt, index, *d);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      // TRANSIENT makes SQLite copy the bytes, so params need not outlive the step.
      rc = sqlite3_bind_text64(stmt, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
      const auto& b = std::get<Blob>(v).bytes;
      rc = sqlite3_bind_blob64(stmt, index, b.data(), b.size(), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) return fail(error_of(db_.get(), rc));
    ++index;
  }
  return stmt;
}

Expected<std::int64_t, DbError> Connection::execute(const std::string& sql, const Params& params) {
  auto stmt = prepare(sql, params);
  if (!stmt) return fail(std::move(stmt).error());
  int rc;
  // Any rows produced are stepped over and discarded so the statement runs to completion.
  while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
  }
  // The reset happens whichever way the loop ended, so the cached statement is never left mid-run.
  sqlite3_reset(*stmt);
  if (rc != SQLITE_DONE) return fail(error_of(db_.get(), rc));
  // sqlite3_changes64 counts rows from the latest completed INSERT, UPDATE or DELETE. After a
  // SELECT it still reports that earlier count.
  return static_cast<std::int64_t>(sqlite3_changes64(db_.get()));
}

Expected<std::vector<Row>, DbError> Connection::fetch_all(const std::string& sql,
                                                          const Params& params) {
  auto prepared = prepare(sql, params);
  if (!prepared) return fail(std::move(prepared).error());
  sqlite3_stmt* stmt = *prepared;
  int columns = sqlite3_column_count(stmt);
  std::vector<std::string> names;
  for (int c = 0; c < columns; ++c) names.emplace_back(sqlite3_column_name(stmt, c));
  std::vector<Row> rows;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::vector<Value> values;
    values.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      // The type comes from each value's storage class, not the declared column type, so one
      // column can yield different alternatives row by row.
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER:
          values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, c)));
          break;
        case SQLITE_FLOAT:
          values.emplace_back(sqlite3_column_double(stmt, c));
          break;
        case SQLITE_TEXT: {
          // The text is fetched before its byte count, so the length matches the UTF-8 form
          // returned; embedded nul bytes are kept.
          const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          values.emplace_back(
              std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
          break;
        }
        case SQLITE_BLOB: {
          const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, c));
          auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
          // A zero-length blob comes back as a null pointer, and the empty literal with n = 0
          // gives an empty Blob.
          values.emplace_back(Blob{std::string(p ? p : "", n)});
          break;
        }
        default:
          values.emplace_back(nullptr);
      }
    }
    rows.emplace_back(names, std::move(values));
  }
  sqlite3_reset(stmt);
  // An error partway through returns no rows at all, not the rows read so far.
  if (rc != SQLITE_DONE) return fail(error_of(db_.get(), rc));
  return rows;
}

}  // namespace orvane::db
