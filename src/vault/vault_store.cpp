/*
 * Implements the vault store generically: each operation takes a kind from vault_kinds.h and gets
 * its SQL, bound parameters and row decoding from that kind's column tuple. build_statements turns
 * the tuple into five statements cached per kind. bind_input walks the columns in order, sealing
 * the secret ones, and decode reads every column by name before opening the sealed ones. create
 * and update both re-read the row through get, and every database failure reaches the caller as a
 * bare text error.
 */
#include "vault/vault_store.h"

#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>

#include "core/new_id.h"
#include "vault/vault_field.h"
#include "vault/vault_kinds.h"

namespace orvane::vault {
namespace {

using vault::Seal;

// A database failure as the page gets it: the SQL layer's words alone.
AppError db_text(const DbError& error) {
  // Display form only, with no category prefix such as the one AppError::database adds.
  return AppError::text(error.display());
}

template <typename T>
Result<T> as_text(Expected<T, DbError> result) {
  // The void branch is needed because execute answers Expected<void, DbError>, which has no value
  // to move.
  if (!result) return fail(db_text(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// The five statements of a kind, built once from its declaration.
struct Statements {
  std::string insert;
  std::string update;
  std::string select_one;
  std::string list;
  std::string remove;
};

template <typename Kind>
Statements build_statements() {
  std::string table(Kind::table);
  // Non-project kinds have no project_id column. For notes, names ends as "id, project_id, title,
  // content, pinned" with five marks, and sets as "title = ?, content = ?, pinned = ?, ".
  std::string names = Kind::in_project ? "id, project_id" : "id";
  std::string marks = Kind::in_project ? "?, ?" : "?";
  std::string sets;
  std::apply(
      [&](const auto&... c) {
        auto add = [&](const auto& col) {
          // Columns with no input member, such as a project's archived, stay out of both INSERT
          // and UPDATE, so neither statement touches them.
          if (col.input == nullptr) return;
          names += ", " + std::string(col.name);
          marks += ", ?";
          sets += std::string(col.name) + " = ?, ";
        };
        (add(c), ...);
      },
      Kind::columns);
  // The trailing ", " in sets is closed by the updated_at assignment, and the id placeholder comes
  // last, which is why update appends the id after the bound fields.
  return {
      "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")",
      "UPDATE " + table + " SET " + sets + "updated_at = CURRENT_TIMESTAMP WHERE id = ?",
      "SELECT * FROM " + table + " WHERE id = ?",
      "SELECT * FROM " + table + " " + std::string(Kind::list_tail),
      "DELETE FROM " + table + " WHERE id = ?",
  };
}

template <typename Kind>
const Statements& statements() {
  // A function-local static, so each kind's strings are built once on first use, with thread-safe
  // initialisation.
  static const Statements built = build_statements<Kind>();
  return built;
}

db::Value to_value(const std::string& v) {
  return v;
}
db::Value to_value(const std::optional<std::string>& v) {
  return db::Params::text(v);
}
db::Value to_value(std::uint16_t v) {
  return static_cast<std::int64_t>(v);
}
// A note's absent `pinned` is written as false, in create and update alike.
db::Value to_value(const std::optional<bool>& v) {
  return std::int64_t{v.value_or(false)};
}

Expected<void, DbError> read_column(const db::Row& row, std::string_view name, std::string& out) {
  auto v = row.text(name);
  if (!v) return fail(std::move(v).error());
  out = std::move(*v);
  return {};
}
Expected<void, DbError> read_column(const db::Row& row, std::string_view name,
                                    std::optional<std::string>& out) {
  auto v = row.optional_text(name);
  if (!v) return fail(std::move(v).error());
  out = std::move(*v);
  return {};
}
Expected<void, DbError> read_column(const db::Row& row, std::string_view name, bool& out) {
  auto v = row.boolean(name);
  if (!v) return fail(std::move(v).error());
  out = *v;
  return {};
}
Expected<void, DbError> read_column(const db::Row& row, std::string_view name, std::uint16_t& out) {
  auto v = row.integer(name);
  if (!v) return fail(std::move(v).error());
  // Range check before narrowing: 70000 would otherwise become 4464 silently; here it fails with
  // the column name in the error.
  if (*v < 0 || *v > std::numeric_limits<std::uint16_t>::max()) {
    return fail(DbError::column_decode(std::string(name),
                                       "out of range integral type conversion attempted"));
  }
  out = static_cast<std::uint16_t>(*v);
  return {};
}

}  // namespace

template <typename Kind>
Result<db::Params> VaultStore::bind_input(const typename Kind::Input& input) {
  db::Params params;
  // A lambda cannot return from its caller, so the first sealing error is kept here and every
  // later column returns at once; the partial params are then discarded.
  std::optional<AppError> error;
  // In field order, so the first secret that fails to seal is the answer.
  auto bind = [&](const auto& col) {
    if (error || col.input == nullptr) return;
    const auto& value = input.*col.input;
    using V = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_same_v<V, std::optional<std::string>>) {
      if (col.seal == Seal::Optional) {
        auto sealed = vault::encrypt_field(*crypto_, value);
        if (!sealed) {
          error = std::move(sealed).error();
          return;
        }
        params.add(db::Params::text(*sealed));
        return;
      }
    }
    if constexpr (std::is_same_v<V, std::string>) {
      if (col.seal == Seal::Required) {
        auto sealed = vault::encrypt_required_field(*crypto_, value);
        if (!sealed) {
          error = std::move(sealed).error();
          return;
        }
        params.add(std::move(*sealed));
        return;
      }
    }
    // Plain bool occurs only as a project's archived member pointer, already skipped above; a
    // note's optional<bool> pinned still binds here.
    if constexpr (!std::is_same_v<V, bool>) params.add(to_value(value));
  };
  std::apply([&](const auto&... c) { (bind(c), ...); }, Kind::columns);
  if (error) return fail(std::move(*error));
  return params;
}

template <typename Kind>
Result<typename Kind::Record> VaultStore::decode(const db::Row& row) const {
  typename Kind::Record record;
  // Starts as success; each read runs only while status holds success, so the error reported is
  // the first failing column's.
  Expected<void, DbError> status;
  auto read = [&](std::string_view name, auto& out) {
    if (status) status = read_column(row, name, out);
  };
  read("id", record.id);
  if constexpr (Kind::in_project) read("project_id", record.project_id);
  // Reads by the declaration's snake_case names against SELECT *, in declaration order.
  std::apply([&](const auto&... c) { (read(c.name, record.*c.record), ...); }, Kind::columns);
  read("created_at", record.created_at);
  read("updated_at", record.updated_at);
  if (!status) return fail(db_text(status.error()));

  // Opening runs only after every column read succeeded, and it never fails: a secret that does
  // not open becomes absent or stays as stored, according to its seal.
  auto open = [&](const auto& col) {
    auto& value = record.*col.record;
    using V = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_same_v<V, std::optional<std::string>>) {
      if (col.seal == Seal::Optional) value = vault::decrypt_field(*crypto_, value);
    }
    if constexpr (std::is_same_v<V, std::string>) {
      if (col.seal == Seal::Required) value = vault::decrypt_required_field(*crypto_, value);
    }
  };
  std::apply([&](const auto&... c) { (open(c), ...); }, Kind::columns);
  return record;
}

template <typename Kind>
Result<typename Kind::Record> VaultStore::create(const typename Kind::Input& input) {
  std::string id = new_id();
  auto bound = ORVANE_TRY(bind_input<Kind>(input));
  db::Params params{id};
  if constexpr (Kind::in_project) params.add(input.project_id);
  // The order matches the INSERT column list: id, then project_id for project kinds, then each
  // input column in declaration order.
  for (const auto& v : bound.values()) params.add(v);
  ORVANE_TRY(as_text(db_->execute(statements<Kind>().insert, params)));
  return get<Kind>(id);
}

template <typename Kind>
Result<typename Kind::Record> VaultStore::update(const std::string& id,
                                                 const typename Kind::Input& input) {
  auto params = ORVANE_TRY(bind_input<Kind>(input));
  params.add(id);
  ORVANE_TRY(as_text(db_->execute(statements<Kind>().update, params)));
  return get<Kind>(id);
}

template <typename Kind>
Result<typename Kind::Record> VaultStore::get(const std::string& id) {
  // A missing id fails here with the database layer's text, not with a not-found error.
  auto row = ORVANE_TRY(as_text(db_->fetch_one(statements<Kind>().select_one, {id})));
  return decode<Kind>(row);
}

template <typename Kind>
Result<std::vector<typename Kind::Record>> VaultStore::list(const std::string& project_id) {
  db::Params params;
  if constexpr (Kind::in_project) params.add(project_id);
  auto rows = ORVANE_TRY(as_text(db_->fetch_all(statements<Kind>().list, params)));
  std::vector<typename Kind::Record> records;
  records.reserve(rows.size());
  // The first row that fails to decode fails the whole list.
  for (const auto& row : rows) records.push_back(ORVANE_TRY(decode<Kind>(row)));
  return records;
}

template <typename Kind>
Result<void> VaultStore::remove(const std::string& id) {
  auto removed = db_->execute(statements<Kind>().remove, {id});
  if (!removed) return fail(db_text(removed.error()));
  return {};
}

// The templates are defined only in this file, so each kind's five public operations are
// instantiated here; a kind left out of this list fails to link.
#define ORVANE_VAULT_KIND(Kind)                                                                   \
  template Result<Kind::Record> VaultStore::create<Kind>(const Kind::Input&);                     \
  template Result<Kind::Record> VaultStore::update<Kind>(const std::string&, const Kind::Input&); \
  template Result<Kind::Record> VaultStore::get<Kind>(const std::string&);                        \
  template Result<std::vector<Kind::Record>> VaultStore::list<Kind>(const std::string&);          \
  template Result<void> VaultStore::remove<Kind>(const std::string&);

ORVANE_VAULT_KIND(vault::Projects)
ORVANE_VAULT_KIND(vault::Notes)
ORVANE_VAULT_KIND(vault::Credentials)
ORVANE_VAULT_KIND(vault::SshRecords)
ORVANE_VAULT_KIND(vault::ApiKeys)
ORVANE_VAULT_KIND(vault::Commands)
#undef ORVANE_VAULT_KIND

}  // namespace orvane::vault
