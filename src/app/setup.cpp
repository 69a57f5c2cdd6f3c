#include "app/run.h"
#include "core/app_error.h"
#include "core/log.h"
#include "core/owner_only.h"
#include "generators/key_pair.h"
#include "state/app_state.h"

namespace orvane::app {

Result<void> setup_app(App& app) {
  auto dir = app.shell().app_data_dir();
  if (!dir)
    return fail(AppError::text("Failed to get app data directory: " + dir.error().to_string()));

  if (auto created = create_private_dir(*dir); !created) {
    return fail(AppError::text("Failed to create app directory: " + created.error().display()));
  }
  // Installations from before the folder was private still have open modes.
  if (auto tightened = make_tree_private(*dir); !tightened) {
    console::plain(console::Stream::Err,
                   "Could not make the data directory private: " + tightened.error().display());
  }

  if (auto state = state::init_app_state(app, *dir); !state) return fail(std::move(state).error());
  // Key files of a run that was killed while it made a key.
  generators::remove_abandoned_key_folders();

  // The shell outlives the handler it keeps.
  app.shell().on_window_event("main", [&shell = app.shell()](WindowEvent event) {
    if (event == WindowEvent::CloseRequested) shell.quit();
  });
  return {};
}

}  // namespace orvane::app
