/*
 * Starts the program by building the context, a headless shell and the App on top of it. It then
 * runs the setup hook and hands control to the shell's event loop. A setup failure is fatal, so
 * the loop only starts on a prepared app.
 */
#include "lib/run.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "app_context/app_context.h"
#include "app_state/app_state.h"
#include "core/app_error.h"
#include "core/fatal.h"
#include "shell/headless_shell.h"

namespace orvane {

Expected<void, std::string> setup_app(App& app) {
  auto dir = app.shell().app_data_dir();
  if (!dir) return fail("Failed to get app data directory: " + dir.error());

  std::error_code ec;
  // An error while checking counts as not existing; only a failed creation is reported.
  if (!std::filesystem::exists(*dir, ec)) {
    std::filesystem::create_directories(*dir, ec);
    if (ec) {
      return fail("Failed to create app directory: " + IoError::from_errno(ec.value()).display());
    }
  }

  // App state is set up only once the directory exists.
  if (auto state = init_app_state(app, *dir); !state) return fail(std::move(state).error());

  // The handler is registered last, so it is never in place after a failed setup.
  app.shell().on_window_event("main", on_main_window_event);
  return {};
}

void on_main_window_event(WindowEvent event) {
  // A close request ends the process with status 0; other events are ignored.
  if (event == WindowEvent::CloseRequested) process_exit(0);
}

int run() {
  // The context is built on this thread before the shell takes it.
  AppContext context = build_context_on_startup_thread();
  auto shell = std::make_shared<HeadlessShell>(context);
  auto app = std::make_shared<App>(shell);
  if (auto setup = setup_app(*app); !setup) {
    fatal("Failed to setup app: error encountered during setup hook: " + setup.error());
  }
  return shell->run_event_loop();
}

}  // namespace orvane
