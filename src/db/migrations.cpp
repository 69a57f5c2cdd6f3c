/*
 * Brings a database's schema up to date from a list of migrations and records each applied one in
 * the _sqlx_migrations table. run_migrations holds one pooled connection for the whole run and
 * reads the recorded versions. It refuses the database when any record is malformed, failed,
 * unknown or changed, then passes each unapplied migration to apply in the list's order. apply
 * runs one migration and its record in a single transaction, so a migration counts as applied only
 * when both commit.
 */
#include "db/migrations.h"

#include <openssl/evp.h>

#include <chrono>
#include <map>

namespace orvane::db {

namespace {

// The bookkeeping table keeps the name and columns that existing profile
// databases already carry, so their recorded versions are recognised.
constexpr const char* kCreateBookkeeping = R"(CREATE TABLE IF NOT EXISTS _sqlx_migrations (
    version BIGINT PRIMARY KEY,
    description TEXT NOT NULL,
    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    success BOOLEAN NOT NULL,
    checksum BLOB NOT NULL,
    execution_time BIGINT NOT NULL
))";

MigrateError execute_error(const DbError& e) {
  return MigrateError("while executing migrations: " + e.display());
}

Expected<void, MigrateError> apply(Connection& conn, const Migration& m) {
  auto started = std::chrono::steady_clock::now();
  // IMMEDIATE takes the write lock first, so two openers of one file cannot
  // both apply the same migration.
  if (auto b = conn.execute_script("BEGIN IMMEDIATE"); !b) return fail(execute_error(b.error()));
  // Every failure after BEGIN goes through here, so the transaction is rolled back before the
  // error returns; the rollback's own result is ignored.
  auto rollback = [&](const DbError& e) {
    (void)conn.execute_script("ROLLBACK");
    return MigrateError("while executing migration " + std::to_string(m.version) + ": " +
                        e.display());
  };
  // This is rechecked under the write lock. Another opener may have applied this version after
  // run_migrations read the table, and then this call rolls back and succeeds without running it.
  auto done =
      conn.fetch_all("SELECT version FROM _sqlx_migrations WHERE version = ?", {Value(m.version)});
  if (!done) return fail(rollback(done.error()));
  if (!done->empty()) {
    (void)conn.execute_script("ROLLBACK");
    return {};
  }
  if (auto r = conn.execute_script(std::string(m.sql)); !r) return fail(rollback(r.error()));
  // The measured time includes any wait for the lock taken at BEGIN.
  auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now() - started)
                     .count();
  auto recorded = conn.execute(
      "INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time) "
      "VALUES (?, ?, TRUE, ?, ?)",
      {Value(m.version), Value(std::string(m.description)), Value(Blob{migration_checksum(m.sql)}),
       Value(static_cast<std::int64_t>(elapsed))});
  if (!recorded) return fail(rollback(recorded.error()));
  if (auto c = conn.execute_script("COMMIT"); !c) return fail(rollback(c.error()));
  return {};
}

}  // namespace

std::string migration_checksum(std::string_view sql) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // The raw 48-byte SHA-384 digest, stored as a blob and compared byte for byte with the recorded
  // one.
  EVP_Digest(sql.data(), sql.size(), digest, &len, EVP_sha384(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), len);
}

Expected<void, MigrateError> run_migrations(Pool& pool, std::span<const Migration> migrations) {
  auto lease = pool.acquire();
  if (!lease) return fail(execute_error(lease.error()));
  Connection& conn = **lease;
  if (auto r = conn.execute_script(kCreateBookkeeping); !r) return fail(execute_error(r.error()));

  auto rows =
      conn.fetch_all("SELECT version, success, checksum FROM _sqlx_migrations ORDER BY version");
  if (!rows) return fail(execute_error(rows.error()));
  std::map<std::int64_t, std::string> applied;
  for (const Row& row : *rows) {
    auto version = row.integer("version");
    auto success = row.boolean("success");
    auto checksum = row.blob("checksum");
    if (!version || !success || !checksum) {
      return fail(MigrateError("while resolving migrations: the migration record is malformed"));
    }
    if (!*success) {
      return fail(MigrateError("migration " + std::to_string(*version) +
                               " is partially applied; fix and remove row from "
                               "`_sqlx_migrations` table"));
    }
    applied.emplace(*version, std::move(*checksum));
  }
  // Every recorded version must be in the list, and this is checked before anything is applied.
  for (const auto& [version, checksum] : applied) {
    bool known = false;
    for (const Migration& m : migrations) known = known || m.version == version;
    if (!known) {
      return fail(
          MigrateError("migration " + std::to_string(version) +
                       " was previously applied but is missing in the resolved migrations"));
    }
  }
  for (const Migration& m : migrations) {
    if (auto it = applied.find(m.version); it != applied.end()) {
      // A changed SQL text stops the run here, so later migrations are not applied either.
      if (it->second != migration_checksum(m.sql)) {
        return fail(MigrateError("migration " + std::to_string(m.version) +
                                 " was previously applied but has been modified"));
      }
      continue;
    }
    // The first failing migration ends the run; the ones before it stay committed.
    if (auto r = apply(conn, m); !r) return fail(std::move(r).error());
  }
  return {};
}

}  // namespace orvane::db
