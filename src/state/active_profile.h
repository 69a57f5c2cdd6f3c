// The open profile and the slot that holds it. Commands take a shared copy
// and release the slot's lock at once, so a logout never waits for their work
// and their work never sees the profile change under it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "auth/auth_manager.h"
#include "core/app_error.h"
#include "crypto/crypto_manager.h"
#include "db/pool.h"
#include "external_editor/external_editor.h"
#include "folder_manager/folder_manager.h"
#include "insights/insights_collector.h"
#include "server_manager/server_manager.h"
#include "sftp_client/sftp_session_cache.h"
#include "ssh_client/ssh_manager.h"
#include "state/app_state.h"
#include "state/profile_member.h"
#include "vault/vault_store.h"

namespace orvane::state {

// Everything that belongs to the open profile; never changed once built
// (what changes inside a member is guarded by that member).
struct ActiveProfile {
  std::shared_ptr<db::Pool> db;
  std::shared_ptr<crypto::CryptoManager> crypto;
  std::shared_ptr<auth::AuthManager> auth;
  std::shared_ptr<server_manager::ServerManager> server_manager;
  std::shared_ptr<folder_manager::FolderManager> folder_manager;
  std::shared_ptr<ssh_client::SSHManager> ssh_manager;
  // Holds the SSH manager (through its lookup), so its SFTP sessions end
  // before the SSH sessions.
  std::shared_ptr<sftp_client::SessionCache> sftp_sessions;
  std::shared_ptr<external_editor::ExternalEditor> external_editor;
  std::shared_ptr<vault::VaultStore> vault;
  std::shared_ptr<insights::InsightsCollector> insights;
};

namespace active_profile {

// A shared copy of the open profile, or Authentication "No active profile".
Result<std::shared_ptr<const ActiveProfile>> get_active(const AppState& state);

// Puts a newly opened profile in the slot, replacing any previous one.
void install_active(ActiveProfileSlot& slot, std::shared_ptr<const ActiveProfile> profile);

// Empties the slot; a command still holding a copy keeps its profile.
void clear_active(const AppState& state);

}  // namespace active_profile

// Opens (creating when missing) and migrates the profile's database, builds
// its members and installs it as the active profile, which it also returns.
Result<std::shared_ptr<const ActiveProfile>> open_profile_database(
    const std::filesystem::path& app_data_dir, ActiveProfileSlot& slot, const std::string& db_path);

}  // namespace orvane::state
