#pragma once

#include <vector>

#include "core/app_error.h"
#include "core/secret.h"
#include "profile_registry/profile_registry.h"
#include "state/app_state.h"

namespace orvane::commands {

bool check_setup_needed(AppState& state);
std::vector<ProfileMetadata> get_profiles(AppState& state);
Result<ProfileMetadata> create_profile(std::string display_name, SecretString password,
                                       bool migrate_legacy, AppState& state);
Result<void> load_profile(std::string id, AppState& state);
Result<void> delete_profile(std::string id, AppState& state);
Result<bool> authenticate(SecretString password, AppState& state);
Result<void> logout(AppState& state);
Result<bool> verify_master_password(AppState& state, SecretString password);
Result<void> reset_database(const AppHandle& app);
bool check_legacy_db_exists(AppState& state);

}  // namespace orvane::commands
