// A module that makes the shell's key itself, as a braced argument: the key's
// making is private to the declared events' send and the output streams.
#include "core/app_handle.h"
#include "core/shell.h"

namespace orvane::ssh_client {

void planted_status(const App& app) {
  app.shell().emit({}, "ssh-status-s1", "\"disconnected\"");
}

}  // namespace orvane::ssh_client
