#pragma once

#include <string>

#include "shell/page_channel_file.h"

namespace orvane::shell {

// The script injected into the page before its own scripts run. It defines
// `window.__ORVANE__`:
//   invoke(cmd, args) → Promise: resolves with the JSON result, rejects with the error text;
//   listen(event, handler) → Promise<unlisten>: handler receives {event, payload};
//   os: the operating system's type, platform, family, arch, version, exe_extension, eol, locale.
// The shell answers and pushes events through the bridge's takers
// (page_wire.h): a batch's JSON text the page parses and stream bytes as a
// parcel; the page channel also that JSON as UTF-8 and an answer that is
// bytes as the bytes; messages go to
// the `orvane` script-message handler, whole or in pieces, and carry `token`,
// which only the injected script knows, so the shell can tell its own page's
// calls from anything else that reaches the handler.
std::string bridge_script(const std::string& token);

// The script as the front end keeps it (frontend/bridge/page_bridge.js), with
// its three markers: a JSON string for the token, a JSON object for `os`,
// and the wire's names and numbers (page_wire::page_side_json).
EmbeddedFile embedded_bridge_script();

}  // namespace orvane::shell
