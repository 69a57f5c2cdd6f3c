/*
 * Runs ss on the remote machine through a CommandRunner and turns each of its lines into a
 * NetworkConnection by field position.
 */
#include "insights/connections.h"

#include "insights/text_fields.h"

namespace orvane::insights {

std::vector<NetworkConnection> parse_connections(std::string_view text) {
  std::vector<NetworkConnection> out;
  for (auto line : lines(text)) {
    auto f = fields(line);
    if (f.size() < 5) continue;
    // Field 0 is the protocol, 1 the state, 4 the local and 5 the remote address; fields from 6 on
    // are rejoined as the process.
    out.push_back({printable(f[0]), printable(f[4]), f.size() > 5 ? printable(f[5]) : "N/A",
                   printable(f[1]), f.size() > 6 ? printable(join_from(f, 6)) : "N/A"});
  }
  return out;
}

std::vector<NetworkConnection> list_connections(const CommandRunner& run) {
  auto out = run("ss -tunap 2>/dev/null | grep -v 'State'");
  if (!out) return {};
  return parse_connections(out->text);
}

}  // namespace orvane::insights
