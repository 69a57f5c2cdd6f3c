/*
 * Manages the profiles kept in the registry: listing, creating, loading and deleting them, and
 * unlocking or locking the active one. Registry changes are made under its write lock in a short
 * block and saved with save_profile_registry before any database file is opened or removed, so the
 * lock is never held during file work. Opening a database goes through open_profile_database,
 * which fills the active profile slot. authenticate and verify_master_password then work on
 * whatever profile that slot holds. The legacy helpers look only at a single database file in the
 * app data directory.
 */
#include "commands/profile_commands.h"

#include <cerrno>
#include <system_error>

#include "core/fs_util.h"
#include "core/new_id.h"
#include "core/time_text.h"
#include "profile_registry/profile_registry.h"
#include "state/active_profile.h"

namespace orvane::commands {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLegacyDatabase = "kelvora.db";

// Wraps a filesystem error code as a database I/O error, so a failed removal reports like other
// database failures.
AppError io_database_error(const std::error_code& ec) {
  return AppError::database(DbError::io(IoError::from_errno(ec.value())));
}

// Takes over the single database of an earlier release: copied to the new
// profile's file, then kept aside as "kelvora.db.bak". Failures are ignored.
void take_over_legacy_database(const fs::path& app_dir, const fs::path& db_path) {
  fs::path legacy = app_dir / kLegacyDatabase;
  std::error_code ec;
  // Nothing happens unless this is a regular file. Every error_code after this is ignored, so a
  // failed copy still goes on to the rename.
  if (!fs::is_regular_file(legacy, ec)) return;
  // overwrite_existing replaces any file already at the new profile's database path.
  fs::copy_file(legacy, db_path, fs::copy_options::overwrite_existing, ec);
  fs::rename(legacy, app_dir / "kelvora.db.bak", ec);
}

}  // namespace

// Setup is needed exactly when the registry lists no profiles.
bool check_setup_needed(state::AppState& state) {
  return state.profile_registry->list_profiles().empty();
}

std::vector<profile_registry::ProfileMetadata> get_profiles(state::AppState& state) {
  return state.profile_registry->list_profiles();
}

Result<profile_registry::ProfileMetadata> create_profile(std::string display_name,
                                                         SecretString password, bool migrate_legacy,
                                                         state::AppState& state) {
  // Checked before anything is created: a refused password must not leave a
  // registered profile that can never be unlocked.
  ORVANE_TRY(auth::check_password_rules(password.value()));

  profile_registry::ProfileRegistry& registry = *state.profile_registry;
  // The new id names both the registry entry and the database file; for example id "x" gives
  // "x.db" in the app directory.
  std::string id = new_id();
  profile_registry::ProfileMetadata meta{id, std::move(display_name), now_rfc3339(),
                                         path_text(registry.app_dir() / (id + ".db"))};
  {
    // The new profile is added and made the registry's active profile in the same locked step.
    auto data = registry.data().write();
    data->profiles[id] = meta;
    data->active_profile_id = id;
  }
  ORVANE_TRY(profile_registry::save_profile_registry(registry));

  // The copy is made before the database is opened, so the database opened next is the copied one.
  if (migrate_legacy) take_over_legacy_database(state.app_data_dir, meta.db_path);

  auto profile = ORVANE_TRY(
      state::open_profile_database(state.app_data_dir, *state.active_profile, meta.db_path));
  // The password goes to the profile opened here, whatever the slot holds by now.
  ORVANE_TRY(profile->auth->set_master_password(password.value()));
  return meta;
}

// Records the time of use and marks the profile active before opening its database. An unknown id
// fails with an authentication error and leaves the registry unchanged.
Result<void> load_profile(std::string id, state::AppState& state) {
  profile_registry::ProfileRegistry& registry = *state.profile_registry;
  profile_registry::ProfileMetadata meta;
  {
    auto data = registry.data().write();
    auto it = data->profiles.find(id);
    if (it == data->profiles.end()) return fail(AppError::authentication("Profile not found"));
    it->second.last_used_at = now_rfc3339();
    data->active_profile_id = id;
    meta = it->second;
  }
  ORVANE_TRY(profile_registry::save_profile_registry(registry));
  ORVANE_TRY(state::open_profile_database(state.app_data_dir, *state.active_profile, meta.db_path));
  return {};
}

Result<void> delete_profile(std::string id, state::AppState& state) {
  // Any active profile is cleared first, whichever one it is, even when the id turns out to be
  // unknown and the call fails.
  if (state::active_profile::get_active(state)) state::active_profile::clear_active(state);

  profile_registry::ProfileRegistry& registry = *state.profile_registry;
  profile_registry::ProfileMetadata removed;
  {
    auto data = registry.data().write();
    auto it = data->profiles.find(id);
    if (it == data->profiles.end()) return fail(AppError::authentication("Profile not found"));
    removed = std::move(it->second);
    data->profiles.erase(it);
    // The registry's active id is dropped only when it named this profile.
    if (data->active_profile_id == id) data->active_profile_id.reset();
  }
  ORVANE_TRY(profile_registry::save_profile_registry(registry));

  fs::path db_path = removed.db_path;
  std::error_code ec;
  // A missing database file is not an error. A failed removal is, but by then the registry entry
  // is already gone and saved.
  if (fs::exists(db_path, ec)) {
    fs::remove(db_path, ec);
    if (ec) return fail(io_database_error(ec));
  }
  // replace_extension swaps ".db" for the companion's extension, so "x.db" gives "x.db-wal". These
  // files may be absent, so errors here are dropped.
  for (const char* extension : {".db-wal", ".db-shm"}) {
    fs::path companion = db_path;
    companion.replace_extension(extension);
    fs::remove(companion, ec);  // absent or not removable: ignored
  }
  return {};
}

// A wrong password answers false, not an error. A right one stores the derived key as the
// profile's session key under its write lock.
Result<bool> authenticate(SecretString password, state::AppState& state) {
  auto profile = ORVANE_TRY(state::active_profile::get_active(state));
  auto key = profile->auth->verify_and_derive_key(password.value());
  if (!key) return false;
  *profile->crypto->session_key.write() = std::move(*key);
  return true;
}

Result<void> logout(state::AppState& state) {
  state::active_profile::clear_active(state);
  return {};
}

// Checks the password against the active profile like authenticate, but discards the derived key
// instead of storing it.
Result<bool> verify_master_password(state::AppState& state, SecretString password) {
  auto profile = ORVANE_TRY(state::active_profile::get_active(state));
  return static_cast<bool>(profile->auth->verify_and_derive_key(password.value()));
}

// Works from the app handle's data directory rather than from the state, and removes only the
// legacy database and its two companion files.
Result<void> reset_database(const AppHandle& app) {
  auto dir = app->shell().app_data_dir();
  if (!dir)
    return fail(AppError::text("Failed to get app data directory: " + dir.error().to_string()));
  fs::path legacy = *dir / kLegacyDatabase;
  std::error_code ec;
  if (fs::exists(legacy, ec)) {
    // remove returns false without an error when the file vanished between the two calls, and that
    // is not treated as a failure.
    if (!fs::remove(legacy, ec) && ec) {
      return fail(
          AppError::text("Failed to delete database: " + IoError::from_errno(ec.value()).display() +
                         ". Please manually delete: " + path_text(legacy)));
    }
  }
  for (const char* companion : {"kelvora.db-wal", "kelvora.db-shm"})
    fs::remove(*dir / companion, ec);
  return {};
}

bool check_legacy_db_exists(state::AppState& state) {
  std::error_code ec;
  // Any error from exists reads as false.
  return fs::exists(state.app_data_dir / kLegacyDatabase, ec);
}

}  // namespace orvane::commands
