// The open profile and the slot that holds it. Commands take a shared copy
// and release the slot's lock at once, so a logout never waits for their work
// and their work never sees the profile change under it.
#pragma once

#include <memory>

#include "core/app_error.h"
#include "core/rw_lock.h"

namespace orvane {

struct AppState;

// Everything that belongs to the open profile; never changed once built.
// Its members (database pool, session key, stores and managers) arrive with
// the profile database.
struct ActiveProfile {};

using ActiveProfileSlot = RwLock<std::shared_ptr<const ActiveProfile>>;

namespace active_profile {

// A shared copy of the open profile, or Authentication "No active profile".
Result<std::shared_ptr<const ActiveProfile>> get_active(const AppState& state);

// Puts a newly opened profile in the slot, replacing any previous one.
void install_active(const AppState& state, std::shared_ptr<const ActiveProfile> profile);

// Empties the slot; a command still holding a copy keeps its profile.
void clear_active(const AppState& state);

}  // namespace active_profile
}  // namespace orvane
