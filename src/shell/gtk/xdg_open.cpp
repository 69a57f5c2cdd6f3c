#include "shell/gtk/xdg_open.h"

#include "core/spawn.h"

namespace orvane::shell_gtk {

Expected<void, std::string> xdg_open(const std::string& target) {
  if (auto started = spawn_detached({"xdg-open", target}); !started) {
    return fail(started.error().to_string());
  }
  return {};
}

}  // namespace orvane::shell_gtk
