/*
 * Starts xdg-open detached, with the target as its one argument, and returns any spawn error.
 */
#include "shell/gtk/xdg_open.h"

#include "core/spawn.h"

namespace orvane::shell_gtk {

Result<void> xdg_open(Reaper& reaper, const std::string& target) {
  ORVANE_TRY(spawn_detached(reaper, {"xdg-open", target}));
  return {};
}

}  // namespace orvane::shell_gtk
