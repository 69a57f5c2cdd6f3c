/*
 * Builds the JSON reader's error texts and parses JSON text strictly. describe gives a value the
 * form that invalid_type and invalid_value put into their messages. parse_json_strict parses with
 * a callback that keeps the keys of each open object and records the first repeated key, which is
 * reported once the parse has succeeded. json_parse_error_text shortens the token that the parser
 * quotes at the end of its message.
 */
#include "core/json_io.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvane {
namespace json_detail {

namespace {

std::string float_text(double v) {
  // A whole number below 1e16 is printed with a ".0", so 5 becomes "5.0". Any other value uses
  // %.17g, enough digits to tell doubles apart: 0.1 becomes "0.10000000000000001", and infinities
  // print as "inf".
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e16) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

}  // namespace

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::string:
      // The text is cut by quote_for_error and then dumped as a JSON string, so quotes and control
      // characters come out escaped and invalid UTF-8 is replaced.
      return "string " + Json(quote_for_error(value.get_ref<const std::string&>()))
                             .dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    default:
      return "value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
  return "invalid value: " + describe(value) + ", expected " + std::string(expected);
}

}  // namespace json_detail

Result<Json> parse_json_strict(std::string_view text) {
  std::vector<std::vector<std::string>> keys;  // the keys seen, per open object
  std::string duplicate;
  // The stack gets one key list per open object, so keys are compared only within the innermost
  // object; the same key in sibling or nested objects is allowed. Only the first repeat is
  // recorded, and returning true keeps every parsed value.
  auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) {
      keys.emplace_back();
    } else if (event == Json::parse_event_t::object_end) {
      keys.pop_back();
    } else if (event == Json::parse_event_t::key && !keys.empty() && duplicate.empty()) {
      const auto& key = parsed.get_ref<const std::string&>();
      auto& seen = keys.back();
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
        duplicate = key;
      } else {
        seen.push_back(key);
      }
    }
    return true;
  };
  Json value;
  try {
    value = Json::parse(text, callback);
  } catch (const Json::parse_error& e) {
    return fail(AppError::text(json_parse_error_text(e)));
  }
  // A repeated key fails the parse even though the text itself was valid JSON.
  if (!duplicate.empty()) {
    return fail(AppError::text("duplicate field `" + quote_for_error(duplicate) + "`"));
  }
  return value;
}

std::string json_parse_error_text(const Json::parse_error& error) {
  // The parser ends its message with the token it was reading, which can be
  // the rest of the text.
  constexpr std::string_view kToken = "last read: '";
  std::string_view text = error.what();
  // The prefix up to "last read: '" is kept, the token after it is cut by quote_for_error, and a
  // closing quote is added back whether or not the message had one.
  auto at = text.find(kToken);
  if (at == std::string_view::npos) return std::string(text);
  std::string_view token = text.substr(at + kToken.size());
  if (token.ends_with('\'')) token.remove_suffix(1);
  return std::string(text.substr(0, at + kToken.size())) + quote_for_error(token) + "'";
}

std::string dump_json(const OrderedJson& value, int indent) {
  return value.dump(indent, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace orvane
