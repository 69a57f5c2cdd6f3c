// The same send taken by its address and called through the event sink: the
// key is still missing, so the compiler refuses it.
#include "core/event_sink.h"

namespace orvane::ssh_client {

void planted_status(EventSink& events) {
  auto send = &Shell::emit;
  events.send([&](Shell& shell) { (shell.*send)("ssh-status-s1", "\"disconnected\""); });
}

}  // namespace orvane::ssh_client
