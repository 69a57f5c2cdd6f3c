// The page's calls as the bridge posts them: {token, id, cmd, args} in JSON,
// perhaps with byte values beside it, and what it says of stream output:
// {token, ack, units}, {token, reset}, {token, pause} or {token, resume}.
// Every call of our own page gets an answer, even one whose text does not
// parse; messages without the bridge's token are dropped unanswered.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/json_io.h"

namespace orvane::shell {

struct BridgeCall {
  std::int64_t id = 0;
  std::string cmd;
  Json args;
};
// A message of our page that cannot be delivered: rejected with `error`.
struct BridgeRefusal {
  std::int64_t id = 0;
  std::string error;
};
// The page has processed `units` of a stream's output (Ack); holds none of
// it any more (Reset); holds what came of it for a listener still to come and
// has no room for more (Pause); or takes it again (Resume).
struct BridgeFlow {
  enum class Kind { Ack, Reset, Pause, Resume };
  Kind kind = Kind::Ack;
  std::string event;
  std::uint64_t units = 0;
};
struct BridgeDrop {};  // not ours, or not a call at all
using BridgeMessage = std::variant<BridgeCall, BridgeRefusal, BridgeFlow, BridgeDrop>;

// `bytes` are the binary values (Uint8Arrays) the page sent beside the text;
// the text stands {"__bytes__": N} in each one's place, and the call's
// arguments get the bytes back as binary values.
BridgeMessage parse_bridge_message(std::string text, const std::string& token,
                                   std::vector<std::string> bytes = {});

// JSON.stringify writes a lone UTF-16 surrogate (the terminal can send one) as
// a \uXXXX escape that no UTF-8 text can hold; it becomes U+FFFD.
void replace_lone_surrogates(std::string& json);

}  // namespace orvane::shell
