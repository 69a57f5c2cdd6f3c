/*
 * Reads and replaces the open profile held in an ActiveProfileSlot, and hands out single members
 * of it by type. Each reader copies the shared pointer under the slot's read lock and then works
 * on that copy. A replacement or clear therefore only swaps the pointer, and the old profile lives
 * until its last copy is dropped. profile_member and require_open_profile both go through
 * get_active, so with no profile open each fails with the same Authentication error.
 */
#include "state/active_profile.h"

namespace orvane::state {
namespace active_profile {

Result<std::shared_ptr<const ActiveProfile>> get_active(const AppState& state) {
  // The read guard is a temporary, so the lock is released at the end of this statement, before
  // the caller does any work with the copy.
  std::shared_ptr<const ActiveProfile> copy = *state.active_profile->read();
  if (!copy) return fail(AppError::authentication("No active profile"));
  return copy;
}

void install_active(ActiveProfileSlot& slot, std::shared_ptr<const ActiveProfile> profile) {
  std::shared_ptr<const ActiveProfile> previous;
  {
    auto held = slot.write();
    previous = std::exchange(*held, std::move(profile));
  }
  // `previous` is dropped here, outside the lock: releasing a profile may close its pool.
}

void clear_active(const AppState& state) {
  install_active(*state.active_profile, nullptr);
}

}  // namespace active_profile

namespace {

// Maps each member type to its pointer-to-member at compile time; the is_profile_member constraint
// on profile_member keeps T to types with a branch here. A new member needs its field, a branch
// here, an entry in is_profile_member and an instantiation below.
template <typename T>
constexpr std::shared_ptr<T> ActiveProfile::*member_of() {
  if constexpr (std::is_same_v<T, db::Pool>) return &ActiveProfile::db;
  if constexpr (std::is_same_v<T, crypto::CryptoManager>) return &ActiveProfile::crypto;
  if constexpr (std::is_same_v<T, auth::AuthManager>) return &ActiveProfile::auth;
  if constexpr (std::is_same_v<T, server_manager::ServerManager>)
    return &ActiveProfile::server_manager;
  if constexpr (std::is_same_v<T, folder_manager::FolderManager>)
    return &ActiveProfile::folder_manager;
  if constexpr (std::is_same_v<T, ssh_client::SSHManager>) return &ActiveProfile::ssh_manager;
  if constexpr (std::is_same_v<T, sftp_client::SessionCache>) return &ActiveProfile::sftp_sessions;
  if constexpr (std::is_same_v<T, external_editor::ExternalEditor>)
    return &ActiveProfile::external_editor;
  if constexpr (std::is_same_v<T, vault::VaultStore>) return &ActiveProfile::vault;
  if constexpr (std::is_same_v<T, insights::InsightsCollector>) return &ActiveProfile::insights;
}

}  // namespace

template <typename T>
requires is_profile_member<T> Result<std::shared_ptr<T>> profile_member(const AppState& state) {
  auto profile = active_profile::get_active(state);
  if (!profile) return fail(std::move(profile).error());
  // Copies out only the member's shared pointer; the profile copy is dropped on return, while the
  // member stays alive for as long as the caller holds it.
  return (**profile).*member_of<T>();
}

// The template is defined in this file, so each member type needs an explicit instantiation here
// for callers in other files to link.
template Result<std::shared_ptr<db::Pool>> profile_member<db::Pool>(const AppState&);
template Result<std::shared_ptr<crypto::CryptoManager>> profile_member<crypto::CryptoManager>(
    const AppState&);
template Result<std::shared_ptr<auth::AuthManager>> profile_member<auth::AuthManager>(
    const AppState&);
template Result<std::shared_ptr<server_manager::ServerManager>>
profile_member<server_manager::ServerManager>(const AppState&);
template Result<std::shared_ptr<folder_manager::FolderManager>>
profile_member<folder_manager::FolderManager>(const AppState&);
template Result<std::shared_ptr<ssh_client::SSHManager>> profile_member<ssh_client::SSHManager>(
    const AppState&);
template Result<std::shared_ptr<sftp_client::SessionCache>>
profile_member<sftp_client::SessionCache>(const AppState&);
template Result<std::shared_ptr<external_editor::ExternalEditor>>
profile_member<external_editor::ExternalEditor>(const AppState&);
template Result<std::shared_ptr<vault::VaultStore>> profile_member<vault::VaultStore>(
    const AppState&);
template Result<std::shared_ptr<insights::InsightsCollector>>
profile_member<insights::InsightsCollector>(const AppState&);

Result<void> require_open_profile(const AppState& state) {
  auto profile = active_profile::get_active(state);
  if (!profile) return fail(std::move(profile).error());
  return {};
}

}  // namespace orvane::state
