#include "commands/url_commands.h"

#include <algorithm>
#include <cctype>

#include "core/fs_util.h"
#include "core/spawn.h"

namespace orvane::commands {

namespace {

bool starts_with_nocase(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
           return p == std::tolower(static_cast<unsigned char>(t));
         });
}

}  // namespace

Result<void> open_url(std::string url, const AppHandle& app) {
  ORVANE_TRY(check_path("Failed to open URL: ", url, "URL"));
  // Only web addresses: xdg-open would also run local files and handlers of
  // other schemes, and would read a leading "-" as one of its options.
  if (!starts_with_nocase(url, "http://") && !starts_with_nocase(url, "https://")) {
    return fail(AppError::text("Failed to open URL: only http and https URLs are opened"));
  }
  if (auto started = spawn_detached(app->reaper(), {"xdg-open", url}); !started) {
    return fail(AppError::text("Failed to open URL: " + started.error().to_string()));
  }
  return {};
}

}  // namespace orvane::commands
