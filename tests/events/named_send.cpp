// A module's send of an event by its name and hand-written JSON: no send takes
// one, so the compiler refuses it.
#include "core/page_event.h"

namespace orvane::ssh_client {

Result<void> planted_status(const App& app) {
  return emit_event(app, "ssh-status-s1", OrderedJson("disconnected"));
}

}  // namespace orvane::ssh_client
