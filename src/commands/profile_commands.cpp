#include "commands/profile_commands.h"

namespace orvane::commands {

bool check_setup_needed(AppState& state) {
  return state.profile_registry->list_profiles().empty();
}

std::vector<ProfileMetadata> get_profiles(AppState& state) {
  return state.profile_registry->list_profiles();
}

}  // namespace orvane::commands
