#include "shell/bridge_script.h"

#include <sys/utsname.h>

#include <cstdlib>

#include "core/json_io.h"

namespace orvane {

namespace {

OrderedJson os_info() {
  utsname u{};
  ::uname(&u);
  const char* lang = std::getenv("LC_ALL");
  if (!lang || !*lang) lang = std::getenv("LANG");
  std::string locale = lang && *lang ? lang : "en-US";
  if (auto dot = locale.find('.'); dot != std::string::npos) locale.resize(dot);
  for (char& c : locale) {
    if (c == '_') c = '-';
  }
  return OrderedJson{{"type", "linux"},   {"platform", "linux"},  {"family", "unix"},
                     {"arch", u.machine}, {"version", u.release}, {"exe_extension", ""},
                     {"eol", "\n"},       {"locale", locale}};
}

constexpr const char* kBridge = R"JS((() => {
  if (window.__ORVANE__) return;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  const token = __TOKEN__;
  const post = (message) =>
    window.webkit.messageHandlers.orvane.postMessage(JSON.stringify({ token, ...message }));
  const bridge = {
    invoke(cmd, args = {}) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        try {
          post({ id, cmd, args });
        } catch (e) {
          pending.delete(id);
          reject(String(e));
        }
      });
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry = { handler };
      set.add(entry);
      return Promise.resolve(() => { set.delete(entry); });
    },
    os: Object.freeze(__OS__),
    _reply(id, ok, payload) {
      const p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      if (ok) p.resolve(payload); else p.reject(payload);
    },
    _emit(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      for (const entry of [...set]) {
        try { entry.handler({ event, payload }); } catch (e) { console.error(e); }
      }
    },
  };
  Object.defineProperty(window, "__ORVANE__", { value: Object.freeze(bridge) });
})();
)JS";

}  // namespace

std::string bridge_script(const std::string& token) {
  std::string script = kBridge;
  auto fill = [&](const std::string& marker, const std::string& value) {
    script.replace(script.find(marker), marker.size(), value);
  };
  fill("__TOKEN__", dump_json(OrderedJson(token)));
  fill("__OS__", dump_json(os_info()));
  return script;
}

}  // namespace orvane
