// A stream's end sent by its name and hand-written JSON: the stream takes only
// a declared event, so the compiler refuses it.
#include "core/output_stream.h"

namespace orvane::ssh_client {

void planted_status(OutputStream& output) {
  output.send_event_after("ssh-status-s1", "\"disconnected\"");
}

}  // namespace orvane::ssh_client
