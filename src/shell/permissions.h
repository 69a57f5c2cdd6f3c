// Which plug-in calls the window may make. The program's own commands never
// pass here; every "plugin:GROUP|COMMAND" call does.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/app_error.h"

namespace orvane::shell {

// The full keys ("plugin:window|minimize") the window labelled "main" may call.
std::span<const std::string_view> allowed_plugin_commands();

// The URL patterns the opener may open ("mailto:*", "tel:*", "http://*", "https://*").
std::span<const std::string_view> opener_url_scope();

// Passes when the key is granted to the calling window and the page is ours;
// otherwise "Command {} not allowed by ACL".
Result<void> check_plugin_access(std::string_view command, std::string_view window_label,
                                 bool page_is_local);

// Whether a URL matches the opener's scope.
bool url_in_opener_scope(std::string_view url);

// Whether the URI is one of the window's own pages.
bool is_own_page(std::string_view uri);

// What a page may ask of the web view.
enum class PageRequest { ReadClipboard, Other };

// Only our own page is granted anything, and only the clipboard read: its
// paste must take text that other programs copied.
bool grant_page_request(PageRequest request, std::string_view page_uri);

}  // namespace orvane::shell
