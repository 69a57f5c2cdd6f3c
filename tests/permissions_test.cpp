/*
 * Checks the shell's access rules as plain functions called with a table of cases: which plugin
 * commands a window's page may call, which links the opener may open, and which page may read the
 * clipboard. Each test compares the function's answer with the expected one case by case, and for
 * plugin refusals it also compares the error text.
 */
#include "shell/permissions.h"

#include <gtest/gtest.h>

#include <set>

#include "core/error_text.h"

namespace orvane {
namespace {

// The granted list is counted after going into a set, so 105 is the number of distinct command
// names it holds.
TEST(Permissions, OnlyTheGrantedPluginCallsOfTheMainWindowPass) {
  std::set<std::string_view> allowed(shell::allowed_plugin_commands().begin(),
                                     shell::allowed_plugin_commands().end());
  EXPECT_EQ(allowed.size(), 105u);

  struct Case {
    const char* command;
    const char* label;
    bool local;
    bool passes;
  };
  // A command passes only when three things hold together: the name is granted, the label is
  // "main" and the page is local. The last case shows that names are matched with case.
  const Case cases[] = {
      {"plugin:window|minimize", "main", true, true},
      {"plugin:window|toggle_maximize", "main", true, true},
      {"plugin:window|internal_toggle_maximize", "main", true, true},
      {"plugin:window|start_dragging", "main", true, true},
      {"plugin:dialog|message", "main", true, true},
      {"plugin:fs|write_text_file", "main", true, true},
      {"plugin:event|listen", "main", true, true},
      {"plugin:opener|open_url", "main", true, true},
      {"plugin:window|set_title", "main", true, false},
      {"plugin:window|start_resize_dragging", "main", true, false},
      {"plugin:window|show", "main", true, false},
      {"plugin:dialog|ask", "main", true, false},
      {"plugin:dialog|confirm", "main", true, false},
      {"plugin:os|platform", "main", true, false},
      {"plugin:updater|check", "main", true, false},
      {"plugin:fs|remove", "main", true, false},
      {"plugin:window|minimize", "second", true, false},  // another window has no access
      {"plugin:window|minimize", "main", false, false},   // nor a page that is not ours
      {"plugin:window|Minimize", "main", true, false},
  };
  for (const auto& c : cases) {
    auto r = shell::check_plugin_access(c.command, c.label, c.local);
    EXPECT_EQ(static_cast<bool>(r), c.passes) << c.command << " " << c.label;
    // Every refusal has the same text, with the command's name set between two fixed phrases.
    if (!r) {
      EXPECT_EQ(r.error().to_string(), "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
  // A long name is quoted, not echoed whole.
  std::string long_name = "plugin:fs|" + std::string(1u << 20, 'x');
  auto refused = shell::check_plugin_access(long_name, "main", true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "Command " + quote_for_error(long_name) + " not allowed by ACL");
}

TEST(Permissions, TheOpenerOpensOnlyWebMailAndPhoneLinks) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org/a", true}, {"http://localhost:3000", true},
      {"mailto:a@example.org", true},  {"tel:+123", true},
      {"file:///etc/passwd", false},   {"javascript:alert(1)", false},
      {"ftp://host/file", false},      {"https://", false},
      {"orvane://localhost/", false},  {"", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(shell::url_in_opener_scope(url), ok) << url;
}

// The host must be exactly localhost under the orvane scheme, with or without a path. A longer
// host or another scheme is refused, and so is any request other than ReadClipboard, even from our
// page.
TEST(Permissions, OnlyOurOwnPageMayReadTheClipboard) {
  using shell::PageRequest;
  struct Case {
    PageRequest request;
    const char* page;
    bool granted;
  };
  const Case cases[] = {
      {PageRequest::ReadClipboard, "orvane://localhost/index.html", true},
      {PageRequest::ReadClipboard, "orvane://localhost/", true},
      {PageRequest::ReadClipboard, "orvane://localhost", true},
      {PageRequest::ReadClipboard, "orvane://localhost.example.org/", false},
      {PageRequest::ReadClipboard, "orvane://localhostx/index.html", false},
      {PageRequest::ReadClipboard, "https://localhost/", false},
      {PageRequest::ReadClipboard, "about:blank", false},
      {PageRequest::ReadClipboard, "", false},
      // Our page asking for anything else (a notification, the pointer lock) is refused.
      {PageRequest::Other, "orvane://localhost/index.html", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::grant_page_request(c.request, c.page), c.granted)
        << c.page << (c.request == PageRequest::Other ? " (other)" : "");
  }
}

}  // namespace
}  // namespace orvane
