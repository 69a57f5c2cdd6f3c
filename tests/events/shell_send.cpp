// A module's send through the shell it reaches by the application, past its
// declared events: the shell's sends take a key no module can make.
#include "core/app_handle.h"
#include "core/shell.h"

namespace orvane::ssh_client {

void planted_status(const App& app) {
  app.shell().emit("ssh-status-s1", "\"disconnected\"");
}

}  // namespace orvane::ssh_client
