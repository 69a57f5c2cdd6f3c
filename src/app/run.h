// Start-up and shut-down.
#pragma once

#include <string>

#include "core/app_handle.h"
#include "core/app_error.h"

namespace orvane::app {

// Prepares the data directory and the shared state before any call is delivered.
Result<void> setup_app(App& app);

// A close request on the main window ends the process at once with code 0.
void on_main_window_event(WindowEvent event);

// Assembles the application and runs until the process ends.
// `--automation` lets WebKitWebDriver drive the window.
int run(int argc, char** argv);

}  // namespace orvane::app
