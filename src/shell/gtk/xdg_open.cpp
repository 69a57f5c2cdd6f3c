#include "shell/gtk/xdg_open.h"

#include "shell/gtk/gobject_ptr.h"

namespace orvane {

Expected<void, std::string> xdg_open(const std::string& target) {
  const gchar* argv[] = {"xdg-open", target.c_str(), nullptr};
  GError* raw = nullptr;
  // Without DO_NOT_REAP_CHILD, GLib reaps the child itself.
  g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                nullptr, &raw);
  GErrorPtr error(raw);
  if (error) return fail(std::string(error->message));
  return {};
}

}  // namespace orvane
