/*
 * Prepares the app at startup. It resolves the shell's data directory, creates it when absent and
 * initialises app state in it. It then registers a main-window handler that ends the process with
 * status 0 on a close request.
 */
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "app_state/app_state.h"
#include "core/app_error.h"
#include "core/fatal.h"
#include "lib/run.h"

namespace orvane {

Expected<void, std::string> setup_app(App& app) {
  auto dir = app.shell().app_data_dir();
  if (!dir) return fail("Failed to get app data directory: " + dir.error());

  std::error_code ec;
  // A failed existence check is not reported itself; only a failed creation ends setup.
  if (!std::filesystem::exists(*dir, ec)) {
    std::filesystem::create_directories(*dir, ec);
    if (ec) {
      return fail("Failed to create app directory: " + IoError::from_errno(ec.value()).display());
    }
  }

  // The state error is passed back as it is.
  if (auto state = init_app_state(app, *dir); !state) return fail(std::move(state).error());

  app.shell().on_window_event("main", on_main_window_event);
  return {};
}

void on_main_window_event(WindowEvent event) {
  if (event == WindowEvent::CloseRequested) process_exit(0);
}

}  // namespace orvane
