#include "active_profile/active_profile.h"

#include "app_state/app_state.h"

namespace orvane::active_profile {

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

}  // namespace orvane::active_profile
