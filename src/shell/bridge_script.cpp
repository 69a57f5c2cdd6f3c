/*
 * Builds the injected bridge script by copying the embedded one and replacing the first occurrence
 * of each marker with its JSON value.
 */
#include "shell/bridge_script.h"

#include <sys/utsname.h>

#include <cstdlib>

#include "core/json_io.h"
#include "page_channel/page_wire.h"

namespace orvane::shell {

namespace {

OrderedJson os_info() {
  utsname u{};
  ::uname(&u);
  const char* lang = std::getenv("LC_ALL");
  if (!lang || !*lang) lang = std::getenv("LANG");
  std::string locale = lang && *lang ? lang : "en-US";
  // The locale drops any encoding and uses hyphens: "de_DE.UTF-8" becomes "de-DE"; with LC_ALL and
  // LANG unset or empty it is "en-US".
  if (auto dot = locale.find('.'); dot != std::string::npos) locale.resize(dot);
  for (char& c : locale) {
    if (c == '_') c = '-';
  }
  return OrderedJson{{"type", "linux"},   {"platform", "linux"},  {"family", "unix"},
                     {"arch", u.machine}, {"version", u.release}, {"exe_extension", ""},
                     {"eol", "\n"},       {"locale", locale}};
}

}  // namespace

std::string bridge_script(const std::string& token) {
  std::string script(embedded_bridge_script().bytes);
  auto fill = [&](const std::string& marker, const std::string& value) {
    script.replace(script.find(marker), marker.size(), value);
  };
  // The token goes in as a JSON string literal, quotes and escapes included.
  fill("__TOKEN__", dump_json(OrderedJson(token)));
  fill("__OS__", dump_json(os_info()));
  fill("__WIRE__", page_wire::page_side_json());
  return script;
}

}  // namespace orvane::shell
