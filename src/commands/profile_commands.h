/*
 * Declares the profile commands: the setup check, listing, creating, loading and deleting
 * profiles, unlocking and locking the active one, and the legacy database helpers. Most take the
 * application state; reset_database takes the app handle. Those answering a plain bool or list
 * carry no error.
 */
#pragma once

#include <vector>

#include "core/app_error.h"
#include "core/secret.h"
#include "profile_registry/profile_registry.h"
#include "state/app_state.h"

namespace orvane::commands {

bool check_setup_needed(state::AppState& state);
std::vector<profile_registry::ProfileMetadata> get_profiles(state::AppState& state);
Result<profile_registry::ProfileMetadata> create_profile(std::string display_name,
                                                         SecretString password, bool migrate_legacy,
                                                         state::AppState& state);
Result<void> load_profile(std::string id, state::AppState& state);
Result<void> delete_profile(std::string id, state::AppState& state);
Result<bool> authenticate(SecretString password, state::AppState& state);
Result<void> logout(state::AppState& state);
Result<bool> verify_master_password(state::AppState& state, SecretString password);
Result<void> reset_database(const AppHandle& app);
bool check_legacy_db_exists(state::AppState& state);

}  // namespace orvane::commands
