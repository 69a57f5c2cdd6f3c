// Versioned schema migrations, applied in ascending version, each in its own
// transaction and recorded with a SHA-384 checksum of its SQL.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "db/pool.h"

namespace orvane::db {

struct Migration {
  std::int64_t version;
  std::string_view description;
  std::string_view sql;
};

// The eight migrations of a profile database (from migrations/).
std::span<const Migration> profile_migrations();

// Applies the pending migrations. Refuses a database that records a version
// not among `migrations`, a changed checksum, or a migration left failed.
Expected<void, MigrateError> run_migrations(Pool& pool, std::span<const Migration> migrations);

std::string migration_checksum(std::string_view sql);

}  // namespace orvane::db
