// A module's own untyped send, past its declared events: the compiler refuses it.
#include "core/page_event.h"

namespace orvane::ssh_client {

Result<void> planted_status(EventSink& events) {
  return event_detail::UntypedSend::emit(events, "ssh-status-s1", OrderedJson("disconnected"));
}

}  // namespace orvane::ssh_client
