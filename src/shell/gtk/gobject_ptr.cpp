#include "shell/gtk/gobject_ptr.h"

namespace orvane::shell_gtk {

void run_on_main(std::function<void()> fn) {
  using Fn = std::function<void()>;
  auto owned = std::make_unique<Fn>(std::move(fn));
  // GLib owns the closure from here and frees it through the destroy notify.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<Fn*>(p))();
        return G_SOURCE_REMOVE;
      },
      owned.release(), [](gpointer p) { std::unique_ptr<Fn>(static_cast<Fn*>(p)); });
}

}  // namespace orvane::shell_gtk
