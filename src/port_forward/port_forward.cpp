/*
 * Holds the process-wide forward and task registries, each a static built on its first call.
 */
#include "port_forward/port_forward.h"

#include "port_forward/accept_loop.h"

namespace orvane::port_forwarding {

Guarded<ForwardMap>& forward_registry() {
  static Guarded<ForwardMap> registry;
  return registry;
}

Guarded<TaskMap>& task_registry() {
  static Guarded<TaskMap> registry;
  return registry;
}

}  // namespace orvane::port_forwarding
