/*
 * Builds the application-wide state at start-up and tears it down in a fixed order at exit.
 */
#include "state/app_state.h"

#include <utility>

#include "external_editor/file_watcher.h"
#include "local_shell/local_shell_manager.h"
#include "port_forwarding/forward_store.h"
#include "profile_registry/profile_registry.h"
#include "state/active_profile.h"

namespace orvane::state {

void AppState::shut_down() {
  file_watcher->shut_down();
  local_shell->shut_down();
  forwards->shut_down();
  // The profile is taken out under the write lock, and its SSH sessions are ended after the lock
  // is released; the profile itself goes when this function returns.
  std::shared_ptr<const ActiveProfile> profile;
  {
    auto held = active_profile->write();
    profile = std::exchange(*held, nullptr);
  }
  if (profile) profile->ssh_manager->shut_down();
}

Result<void> init_app_state(App& app, const std::filesystem::path& app_data_dir) {
  auto registry = profile_registry::ProfileRegistry::load(app_data_dir);
  // A registry that fails to load stops start-up, and nothing is registered with the app.
  if (!registry)
    return fail(AppError::text("Failed to init ProfileRegistry: " + registry.error().debug()));
  auto state = std::make_shared<AppState>(AppState{
      .app_data_dir = app_data_dir,
      .profile_registry = std::move(*registry),
      .active_profile = std::make_shared<ActiveProfileSlot>(),
      .local_shell = std::make_shared<local_shell::LocalShellManager>(),
      .file_watcher = std::make_shared<external_editor::FileWatcher>(),
      .forwards = std::make_shared<port_forwarding::ForwardStore>(),
  });
  app.manage(std::move(state));
  return {};
}

}  // namespace orvane::state
