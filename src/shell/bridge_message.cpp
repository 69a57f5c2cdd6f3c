/*
 * Turns a posted message's text and its side byte values into one BridgeMessage. Lone surrogate
 * escapes are rewritten in place, then the text is parsed and sorted in a fixed order: token
 * check, ack, the other flow events, then a call whose {"__bytes__": N} references are swapped for
 * the byte values. When the text does not parse or memory runs out, the id is read from the text's
 * start so the call can still be refused.
 */
#include "shell/bridge_message.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <optional>
#include <utility>

#include "core/fs_util.h"

namespace orvane::shell {

namespace {

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
int escaped_unit(const std::string& s, std::size_t at) {
  if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return -1;
  int v = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    int h = hex_digit_value(s[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

bool is_high(int u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low(int u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// The id of a message whose text does not parse, read from the fixed start
// the bridge writes: {"token":"...","id":N,
std::optional<std::int64_t> leading_id(const std::string& text, const std::string& token) {
  // The token goes through the same JSON encoding as in the text, so its quotes and escapes
  // compare literally.
  std::string head = "{\"token\":" + dump_json(OrderedJson(token)) + ",\"id\":";
  if (!text.starts_with(head)) return std::nullopt;
  std::int64_t id = 0;
  const char* first = text.data() + head.size();
  const char* last = text.data() + text.size();
  auto [end, ec] = std::from_chars(first, last, id);
  // The number must be followed by a comma: `"id":42,` gives 42, while `"id":42}` or text ending
  // after the digits gives nothing.
  if (ec != std::errc() || end == last || *end != ',') return std::nullopt;
  return id;
}

// Puts each byte value in place of its {"__bytes__": N}; false when one
// names no value or a value already placed.
bool restore_bytes(Json& value, std::vector<std::string>& bytes, std::vector<bool>& placed) {
  if (value.is_object()) {
    // Only an object whose single member is __bytes__ stands for a value; larger objects are
    // searched like any other.
    if (value.size() == 1) {
      auto ref = value.find("__bytes__");
      if (ref != value.end()) {
        // A negative or fractional index, or one past the values sent, rejects the message.
        if (!ref->is_number_unsigned() || ref->get<std::uint64_t>() >= bytes.size()) return false;
        auto n = ref->get<std::size_t>();
        if (placed[n]) return false;
        placed[n] = true;
        std::string& data = bytes[n];
        value = Json::binary(Json::binary_t::container_type(data.begin(), data.end()));
        // The source string's memory is released at once, so each value is held twice only while
        // it is copied.
        std::string().swap(data);
        return true;
      }
    }
    for (auto& [key, item] : value.items()) {
      if (!restore_bytes(item, bytes, placed)) return false;
    }
  } else if (value.is_array()) {
    for (auto& item : value) {
      if (!restore_bytes(item, bytes, placed)) return false;
    }
  }
  return true;
}

}  // namespace

void replace_lone_surrogates(std::string& json) {
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      continue;
    }
    if (c == '"') {
      in_string = false;
    } else if (c == '\\') {
      int unit = escaped_unit(json, i);
      if (unit < 0) {
        ++i;  // a two-character escape such as \" or \\ .
        continue;
      }
      if (is_high(unit) && is_low(escaped_unit(json, i + 6))) {
        i += 11;  // a proper pair
        continue;
      }
      if (is_high(unit) || is_low(unit)) json.replace(i + 2, 4, "fffd");
      i += 5;
    }
  }
}

namespace {

BridgeMessage parse_message(std::string& text, const std::string& token,
                            std::vector<std::string>& bytes) {
  Json message = Json::parse(text, nullptr, false);
  if (!message.is_object()) {
    if (auto id = leading_id(text, token)) return BridgeRefusal{*id, "invalid message: not JSON"};
    return BridgeDrop{};
  }
  auto tok = message.find("token");
  if (tok == message.end() || !tok->is_string() || *tok != token) return BridgeDrop{};
  if (auto ack = message.find("ack"); ack != message.end() && ack->is_string()) {
    auto units = message.find("units");
    // An ack without an unsigned units count is dropped, not refused: it carries no call id.
    if (units == message.end() || !units->is_number_unsigned()) return BridgeDrop{};
    return BridgeFlow{BridgeFlow::Kind::Ack, ack->get<std::string>(), units->get<std::uint64_t>()};
  }
  // The first of reset, pause and resume present as a string wins, in that order.
  for (auto [key, kind] :
       {std::pair{"reset", BridgeFlow::Kind::Reset}, std::pair{"pause", BridgeFlow::Kind::Pause},
        std::pair{"resume", BridgeFlow::Kind::Resume}}) {
    if (auto event = message.find(key); event != message.end() && event->is_string()) {
      return BridgeFlow{kind, event->get<std::string>()};
    }
  }
  auto id = message.find("id");
  if (id == message.end() || !id->is_number_integer()) return BridgeDrop{};
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    return BridgeRefusal{id->get<std::int64_t>(), "invalid message: `cmd` is not a text"};
  }
  auto args = message.find("args");
  BridgeCall call{id->get<std::int64_t>(), cmd->get<std::string>(),
                  args == message.end() ? Json::object() : std::move(*args)};
  // Every value is named once by the text: anything else is a message that
  // lost or gained a piece.
  std::vector<bool> placed(bytes.size());
  // With two values sent but only {"__bytes__": 0} in the text, placed ends as {true, false} and
  // the call is refused.
  if (!restore_bytes(call.args, bytes, placed) ||
      std::find(placed.begin(), placed.end(), false) != placed.end()) {
    return BridgeRefusal{call.id, "invalid message: its byte values do not match its text"};
  }
  return call;
}

}  // namespace

BridgeMessage parse_bridge_message(std::string text, const std::string& token,
                                   std::vector<std::string> bytes) {
  replace_lone_surrogates(text);
  try {
    return parse_message(text, token, bytes);
  } catch (const std::bad_alloc&) {
    if (auto id = leading_id(text, token))
      return BridgeRefusal{*id, "invalid message: out of memory"};
    return BridgeDrop{};
  }
}

}  // namespace orvane::shell
