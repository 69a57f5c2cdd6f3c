// The product's own context: names, window, icon and package details.
#pragma once

#include "shell/app_context.h"

namespace orvane {

AppContext generate_context(FrontEndAssets assets);

// Builds the context on a start-up thread with an 8 MiB stack and waits for it.
AppContext build_context_on_startup_thread(FrontEndAssets assets);

}  // namespace orvane
