// SQLite through RAII owners: connections, statements, bound values and
// materialised rows. Every value from outside is bound, never pasted into SQL.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/app_error.h"

namespace orvane::db {

// Bytes for a BLOB column (text goes to TEXT columns as std::string).
struct Blob {
  std::string bytes;
};

using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

// Parameters bind in order to the statement's "?" placeholders.
class Params {
 public:
  Params() = default;
  Params(std::initializer_list<Value> values) : values_(values) {}
  Params& add(Value v) {
    values_.push_back(std::move(v));
    return *this;
  }
  const std::vector<Value>& values() const { return values_; }

  // Optional texts bind NULL when absent.
  static Value text(const std::optional<std::string>& v) { return v ? Value(*v) : Value(nullptr); }

 private:
  std::vector<Value> values_;
};

// One result row, read by column name.
class Row {
 public:
  Row(std::vector<std::string> names, std::vector<Value> values)
      : names_(std::move(names)), values_(std::move(values)) {}

  Expected<std::string, DbError> text(std::string_view column) const;
  Expected<std::optional<std::string>, DbError> optional_text(std::string_view column) const;
  Expected<std::string, DbError> blob(std::string_view column) const;
  Expected<std::optional<std::string>, DbError> optional_blob(std::string_view column) const;
  Expected<std::int64_t, DbError> integer(std::string_view column) const;
  Expected<std::optional<std::int64_t>, DbError> optional_integer(std::string_view column) const;
  Expected<bool, DbError> boolean(std::string_view column) const;

 private:
  Expected<const Value*, DbError> find(std::string_view column) const;
  std::vector<std::string> names_;
  std::vector<Value> values_;
};

struct SqliteDeleter {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

class Connection {
 public:
  // Opens (and with `create`, creates) the file, with foreign keys on.
  static Expected<Connection, DbError> open(const std::filesystem::path& path, bool create,
                                            int busy_timeout_ms);

  // Runs SQL that may hold several statements and binds nothing.
  Expected<void, DbError> execute_script(const std::string& sql);
  // Runs one statement; returns the number of rows it changed.
  Expected<std::int64_t, DbError> execute(const std::string& sql, const Params& params = {});
  Expected<std::vector<Row>, DbError> fetch_all(const std::string& sql, const Params& params = {});

  DbError last_error() const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  Expected<sqlite3_stmt*, DbError> prepare(const std::string& sql, const Params& params);

  std::unique_ptr<sqlite3, SqliteDeleter> db_;
  // Prepared statements reused by SQL text; the oldest goes when it is full.
  static constexpr std::size_t kStatementCache = 100;
  std::unordered_map<std::string, std::unique_ptr<sqlite3_stmt, StatementDeleter>> statements_;
  std::list<std::string> statement_order_;
};

}  // namespace orvane::db
