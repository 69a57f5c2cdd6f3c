// The one application-wide state, built at start-up and registered with the shell.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "active_profile/active_profile.h"
#include "core/app_handle.h"
#include "file_watcher/file_watcher.h"
#include "local_shell/local_shell_manager.h"
#include "profile_registry/profile_registry.h"

namespace orvane {

// Members are fixed after start-up; each one that changes guards itself.
struct AppState {
  std::filesystem::path app_data_dir;
  std::shared_ptr<ProfileRegistry> profile_registry;
  std::shared_ptr<ActiveProfileSlot> active_profile;
  std::shared_ptr<LocalShellManager> local_shell;
  std::shared_ptr<FileWatcher> file_watcher;
};

// Loads the profile registry, builds the state and registers it with the app.
Expected<void, std::string> init_app_state(App& app, const std::filesystem::path& app_data_dir);

}  // namespace orvane
