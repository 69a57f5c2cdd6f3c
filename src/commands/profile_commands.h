#pragma once

#include <vector>

#include "app_state/app_state.h"

namespace orvane::commands {

bool check_setup_needed(AppState& state);
std::vector<ProfileMetadata> get_profiles(AppState& state);

}  // namespace orvane::commands
