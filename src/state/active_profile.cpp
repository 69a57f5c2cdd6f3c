#include "state/active_profile.h"

namespace orvane {
namespace active_profile {

Result<std::shared_ptr<const ActiveProfile>> get_active(const AppState& state) {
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

template <typename T>
constexpr std::shared_ptr<T> ActiveProfile::*member_of() {
  if constexpr (std::is_same_v<T, db::Pool>) return &ActiveProfile::db;
  if constexpr (std::is_same_v<T, CryptoManager>) return &ActiveProfile::crypto;
  if constexpr (std::is_same_v<T, AuthManager>) return &ActiveProfile::auth;
  if constexpr (std::is_same_v<T, ServerManager>) return &ActiveProfile::server_manager;
  if constexpr (std::is_same_v<T, FolderManager>) return &ActiveProfile::folder_manager;
  if constexpr (std::is_same_v<T, SSHManager>) return &ActiveProfile::ssh_manager;
  if constexpr (std::is_same_v<T, sftp::SessionCache>) return &ActiveProfile::sftp_sessions;
  if constexpr (std::is_same_v<T, ExternalEditor>) return &ActiveProfile::external_editor;
  if constexpr (std::is_same_v<T, VaultStore>) return &ActiveProfile::vault;
  if constexpr (std::is_same_v<T, InsightsCollector>) return &ActiveProfile::insights;
}

}  // namespace

template <typename T>
requires is_profile_member<T> Result<std::shared_ptr<T>> profile_member(const AppState& state) {
  auto profile = active_profile::get_active(state);
  if (!profile) return fail(std::move(profile).error());
  return (**profile).*member_of<T>();
}

template Result<std::shared_ptr<db::Pool>> profile_member<db::Pool>(const AppState&);
template Result<std::shared_ptr<CryptoManager>> profile_member<CryptoManager>(const AppState&);
template Result<std::shared_ptr<AuthManager>> profile_member<AuthManager>(const AppState&);
template Result<std::shared_ptr<ServerManager>> profile_member<ServerManager>(const AppState&);
template Result<std::shared_ptr<FolderManager>> profile_member<FolderManager>(const AppState&);
template Result<std::shared_ptr<SSHManager>> profile_member<SSHManager>(const AppState&);
template Result<std::shared_ptr<sftp::SessionCache>> profile_member<sftp::SessionCache>(
    const AppState&);
template Result<std::shared_ptr<ExternalEditor>> profile_member<ExternalEditor>(const AppState&);
template Result<std::shared_ptr<VaultStore>> profile_member<VaultStore>(const AppState&);
template Result<std::shared_ptr<InsightsCollector>> profile_member<InsightsCollector>(
    const AppState&);

Result<void> require_open_profile(const AppState& state) {
  auto profile = active_profile::get_active(state);
  if (!profile) return fail(std::move(profile).error());
  return {};
}

}  // namespace orvane
