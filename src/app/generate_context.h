// The product's own context: names, window, icon and package details.
#pragma once

#include "shell/app_context.h"

namespace orvane::app {

shell::AppContext generate_context(shell::FrontEndAssets assets);

// Builds the context on a start-up thread with an 8 MiB stack and waits for it.
shell::AppContext build_context_on_startup_thread(shell::FrontEndAssets assets);

}  // namespace orvane::app
