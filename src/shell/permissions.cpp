/*
 * Decides which plugin commands and URLs the page may use. A call passes only from a local page in
 * the window labelled main, and only when its exact name is on a fixed list. Opener URLs must
 * begin with one of four prefixes and carry at least one more character. A URI is the app's own
 * page when it is the app origin alone or the origin followed by a path, and only such a page may
 * read the clipboard.
 */
#include "shell/permissions.h"

#include <algorithm>
#include <array>

#include "core/error_text.h"
#include "shell/asset_server.h"

namespace orvane::shell {

namespace {

// The grant of the window labelled "main"; nothing else has plug-in access.
constexpr auto kAllowed = std::to_array<std::string_view>({
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    "plugin:app|shell_version",
    "plugin:app|version",
    "plugin:dialog|message",
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:fs|read_text_file",
    "plugin:fs|write_text_file",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|theme",
    "plugin:window|title",
    "plugin:window|close",
    "plugin:window|maximize",
    "plugin:window|minimize",
    "plugin:window|start_dragging",
    "plugin:window|toggle_maximize",
    "plugin:window|unmaximize",
});
// Adding or removing an entry breaks the build until this count is changed with it.
static_assert(kAllowed.size() == 105);

// Each pattern ends in one "*", which url_in_opener_scope drops and reads as one or more further
// characters.
constexpr auto kOpenerScope =
    std::to_array<std::string_view>({"mailto:*", "tel:*", "http://*", "https://*"});

constexpr std::string_view kGrantedWindow = "main";

}  // namespace

std::span<const std::string_view> allowed_plugin_commands() {
  return kAllowed;
}

std::span<const std::string_view> opener_url_scope() {
  return kOpenerScope;
}

Result<void> check_plugin_access(std::string_view command, std::string_view window_label,
                                 bool page_is_local) {
  // All three conditions must hold, and names match whole and case-sensitively, so a command
  // absent from the list, such as "plugin:window|set_title", is refused even in the main window.
  bool granted = page_is_local && window_label == kGrantedWindow &&
                 std::find(kAllowed.begin(), kAllowed.end(), command) != kAllowed.end();
  if (!granted) {
    return fail(AppError::text("Command " + quote_for_error(command) + " not allowed by ACL"));
  }
  return {};
}

bool url_in_opener_scope(std::string_view url) {
  for (std::string_view pattern : kOpenerScope) {
    std::string_view prefix = pattern.substr(0, pattern.size() - 1);  // drop the "*"
    if (url.size() > prefix.size() && url.starts_with(prefix)) return true;
  }
  return false;
}

bool is_own_page(std::string_view uri) {
  // Only nothing or a "/" may follow the origin, so a URI that continues it with other characters,
  // such as a longer host name, is not the app's own page.
  if (!uri.starts_with(kAppOrigin)) return false;
  std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.starts_with("/");
}

bool grant_page_request(PageRequest request, std::string_view page_uri) {
  // Only ReadClipboard can be granted, and only to the app's own page; every other request is
  // refused.
  return request == PageRequest::ReadClipboard && is_own_page(page_uri);
}

}  // namespace orvane::shell
