// The one application-wide state, built at start-up and registered with the app.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/app_handle.h"
#include "core/expected.h"
#include "core/rw_lock.h"

namespace orvane::external_editor {
class FileWatcher;
}
namespace orvane::local_shell {
class LocalShellManager;
}
namespace orvane::port_forwarding {
class ForwardStore;
}
namespace orvane::profile_registry {
class ProfileRegistry;
}

namespace orvane::state {

struct ActiveProfile;

// Holds the open profile, or nothing while none is open.
using ActiveProfileSlot = RwLock<std::shared_ptr<const ActiveProfile>>;

// Members are fixed after start-up; each one that changes guards itself.
struct AppState {
  std::filesystem::path app_data_dir;
  std::shared_ptr<profile_registry::ProfileRegistry> profile_registry;
  std::shared_ptr<ActiveProfileSlot> active_profile;
  std::shared_ptr<local_shell::LocalShellManager> local_shell;
  // Outlives profile switches: a watched copy stays watched until closed.
  std::shared_ptr<external_editor::FileWatcher> file_watcher;
  // Every port forward; outlives profile switches.
  std::shared_ptr<port_forwarding::ForwardStore> forwards;

  // The application's end, before anything of it goes: stops the watcher
  // (no upload starts after this), ends the local shells and the port
  // forwards, then closes the open profile and ends its sessions. Each
  // thread is joined here.
  void shut_down();
};

// Loads the profile registry, builds the state and registers it with the app.
Result<void> init_app_state(App& app, const std::filesystem::path& app_data_dir);

}  // namespace orvane::state
