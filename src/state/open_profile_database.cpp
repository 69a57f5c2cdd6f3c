/*
 * Opens a profile's database, brings its schema up to date, builds each profile member on top of
 * it and installs the result in the slot. The slot is touched only at the very end, so a failure
 * at any step leaves any previously installed profile in place and drops what was built.
 */
#include <system_error>

#include "core/log.h"
#include "core/owner_only.h"
#include "db/migrations.h"
#include "state/active_profile.h"

namespace orvane::state {

// The data-folder test compares the database's parent path with app_data_dir lexically, so the
// same folder spelled another way is not tightened.
Result<std::shared_ptr<const ActiveProfile>> open_profile_database(
    const std::filesystem::path& app_data_dir, ActiveProfileSlot& slot,
    const std::string& db_path) {
  // Created 0600 before SQLite opens it, so the journal and WAL files it adds
  // get that mode too. Only a file of the data folder is ever tightened. A
  // failure here (no such folder, say) is reported by SQLite's own open.
  bool in_data_dir = std::filesystem::path(db_path).parent_path() == app_data_dir;
  (void)prepare_private_file(db_path, in_data_dir);
  auto pool = db::Pool::open(db_path);
  // Both failures are written to standard error and returned as Database or Migration errors,
  // before any profile member is built.
  if (!pool) {
    console::plain(console::Stream::Err,
                   "Failed to connect to database: " + pool.error().display());
    return fail(AppError::database(std::move(pool).error()));
  }
  if (auto migrated = db::run_migrations(**pool, db::profile_migrations()); !migrated) {
    console::plain(console::Stream::Err, "Failed to run migrations: " + migrated.error().display());
    return fail(AppError::migration(std::move(migrated).error()));
  }

  auto profile = std::make_shared<ActiveProfile>();
  profile->db = *pool;
  // Members are built in dependency order, each taking shared handles to ones built before it; the
  // SFTP cache and the insights collector both reach the SSH manager's connections.
  profile->crypto = std::make_shared<crypto::CryptoManager>();
  profile->auth = std::make_shared<auth::AuthManager>(profile->db);
  profile->server_manager =
      std::make_shared<server_manager::ServerManager>(profile->db, profile->crypto);
  profile->folder_manager = std::make_shared<folder_manager::FolderManager>(profile->db);
  profile->vault = std::make_shared<vault::VaultStore>(profile->db, profile->crypto);
  profile->ssh_manager = std::make_shared<ssh_client::SSHManager>(profile->server_manager);
  profile->sftp_sessions = std::make_shared<sftp_client::SessionCache>(
      ssh_client::session_connections(profile->ssh_manager));
  profile->insights = std::make_shared<insights::InsightsCollector>(
      ssh_client::session_connections(profile->ssh_manager));

  std::filesystem::path temp_dir = app_data_dir / "external_editor_temp";
  // A temp folder that cannot be created fails the whole opening, with its I/O description carried
  // in an Authentication error.
  if (auto created = create_private_dir(temp_dir); !created) {
    return fail(AppError::authentication(AppError::io(std::move(created).error()).to_string()));
  }
  profile->external_editor =
      std::make_shared<external_editor::ExternalEditor>(temp_dir, profile->db);

  // The same pointer goes into the slot and back to the caller; a profile it replaces is released
  // outside the slot's lock.
  std::shared_ptr<const ActiveProfile> installed = profile;
  active_profile::install_active(slot, installed);
  return installed;
}

}  // namespace orvane::state
