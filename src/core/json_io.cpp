#include "core/json_io.h"

#include <cmath>
#include <cstdio>

namespace orvane {
namespace json_detail {

namespace {

std::string float_text(double v) {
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
      return "string " + Json(value).dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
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

std::string dump_json(const OrderedJson& value, int indent) {
  return value.dump(indent, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace orvane
