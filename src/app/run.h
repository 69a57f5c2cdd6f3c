// Start-up and shut-down.
#pragma once

#include <string>

#include "core/app_error.h"
#include "core/app_handle.h"

namespace orvane::app {

// Prepares the data directory and the shared state before any call is
// delivered; a close request on the main window ends the shell's loop.
Result<void> setup_app(App& app);

// Assembles the application and runs it until the main window closes; then
// ends the application in order and the process with code 0.
// `--automation` lets WebKitWebDriver drive the window.
int run(int argc, char** argv);

}  // namespace orvane::app
