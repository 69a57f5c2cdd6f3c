#include "shell/gtk/paint_mode.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace orvane::shell_gtk {
namespace {

bool has_render_node() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace

void paint_on_cpu_without_gpu() {
  // Read by the web process, which inherits this environment when it starts.
  if (!has_render_node()) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", /*overwrite=*/0);
}

void steady_text_caret() {
  // At the application's priority, above the desktop's own settings.
  g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, nullptr);
}

}  // namespace orvane::shell_gtk
