// Reading JSON into typed values with checked shapes and ranges, and writing
// typed values back out. Records describe their fields once (ORVANE_RECORD)
// and are read from an object or an array of their fields, and written with
// every field in declaration order.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/app_error.h"
#include "core/error_text.h"
#include "core/record.h"

namespace orvane {

// Parsed input; objects keep their keys in byte order.
using Json = nlohmann::json;
// Output whose objects keep insertion order (records in declaration order).
using OrderedJson = nlohmann::ordered_json;

// The null const T* is only a tag that picks an overload by type. It is used the same way for
// enum_values and record_name below.
template <typename T>
concept Record = requires {
  record_fields(static_cast<const T*>(nullptr));
};

// A type with a static read from a string and a text() accessor is read as a JSON string and
// written as text().
template <typename T>
concept SetTextValue = requires(const T& value) {
  typename T::json_shape;
  { value.text() } -> std::same_as<const std::string&>;
  T::read(std::string());
};

template <typename T>
concept NamedEnum = std::is_enum_v<T> && requires {
  enum_values(static_cast<const T*>(nullptr));
};

namespace json_detail {

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};
template <typename T>
struct is_vector : std::false_type {};
template <typename T>
struct is_vector<std::vector<T>> : std::true_type {};
template <typename T>
struct is_string_map : std::false_type {};
template <typename T>
struct is_string_map<std::map<std::string, T>> : std::true_type {};

template <typename T>
constexpr bool is_optional_v = is_optional<T>::value;

// How a JSON value shows in a reader message ("integer `5`", "string \"x\"");
// a long string is cut, as every quote of outside text in an error is.
std::string describe(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);
std::string invalid_value(const Json& value, std::string_view expected);

// These names appear in reader messages; any integer size other than 1, 2 or 4 bytes gets the
// 64-bit name.
template <typename I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_signed_v<I>) {
    switch (sizeof(I)) {
      case 1:
        return "i8";
      case 2:
        return "i16";
      case 4:
        return "i32";
      default:
        return "i64";
    }
  } else {
    switch (sizeof(I)) {
      case 1:
        return "u8";
      case 2:
        return "u16";
      case 4:
        return "u32";
      default:
        return "u64";
    }
  }
}

}  // namespace json_detail

template <typename T>
Result<T> from_json(const Json& j);

template <typename T>
OrderedJson to_json(const T& value);

template <typename T>
Result<T> from_json(const Json& j) {
  using namespace json_detail;
  // The order of the branches matters: bool is integral, so its branch must come before the
  // integer branch, or true would be checked as a number and refused.
  if constexpr (std::is_same_v<T, Json>) {
    return j;
  } else if constexpr (std::is_same_v<T, OrderedJson>) {
    return OrderedJson(j);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) return fail(AppError::text(invalid_type(j, "a string")));
    return j.get_ref<const std::string&>();
  } else if constexpr (SetTextValue<T>) {
    auto text = from_json<std::string>(j);
    if (!text) return fail(std::move(text).error());
    return T::read(std::move(*text));
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) return fail(AppError::text(invalid_type(j, "a boolean")));
    return j.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    constexpr auto name = integer_name<T>();
    // A non-negative JSON integer arrives as number_unsigned and is checked against T's maximum,
    // so 300 for uint8_t fails with "invalid value: integer `300`, expected u8".
    if (j.is_number_unsigned()) {
      auto v = j.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return fail(AppError::text(invalid_value(j, name)));
      }
      return static_cast<T>(v);
    }
    if (j.is_number_integer()) {
      auto v = j.get<std::int64_t>();
      // A negative number for an unsigned T is refused, so -1 for uint32_t gives an invalid-value
      // error.
      if constexpr (std::is_unsigned_v<T>) {
        if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max()) {
          return fail(AppError::text(invalid_value(j, name)));
        }
      } else {
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
          return fail(AppError::text(invalid_value(j, name)));
        }
      }
      return static_cast<T>(v);
    }
    // Floating-point numbers and strings are refused for integers without any conversion, so 5.0
    // for an int gives an invalid-type error.
    return fail(AppError::text(invalid_type(j, name)));
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!j.is_number())
      return fail(AppError::text(invalid_type(j, sizeof(T) == 4 ? "f32" : "f64")));
    // JSON integers are accepted here and converted to T.
    return static_cast<T>(j.get<double>());
  } else if constexpr (is_optional_v<T>) {
    // null gives an empty optional; a field that is absent altogether is handled in the record
    // branch.
    if (j.is_null()) return T{};
    auto inner = from_json<typename T::value_type>(j);
    if (!inner) return fail(std::move(inner).error());
    return T{std::move(*inner)};
  } else if constexpr (is_vector<T>::value) {
    // Bytes the page sent as binary (a Uint8Array) rather than numbers.
    if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
      // Binary JSON is accepted only for byte vectors; every other vector needs an array.
      if (j.is_binary()) return T(j.get_binary().begin(), j.get_binary().end());
    }
    if (!j.is_array()) return fail(AppError::text(invalid_type(j, "a sequence")));
    T out;
    out.reserve(j.size());
    // The first element that fails ends the read, and its own error is returned unchanged.
    for (const auto& item : j) {
      auto v = from_json<typename T::value_type>(item);
      if (!v) return fail(std::move(v).error());
      out.push_back(std::move(*v));
    }
    return out;
  } else if constexpr (is_string_map<T>::value) {
    if (!j.is_object()) return fail(AppError::text(invalid_type(j, "a map")));
    T out;
    for (const auto& [key, item] : j.items()) {
      auto v = from_json<typename T::mapped_type>(item);
      if (!v) return fail(std::move(v).error());
      out.insert_or_assign(key, std::move(*v));
    }
    return out;
  } else if constexpr (NamedEnum<T>) {
    if (!j.is_string()) return fail(AppError::text(invalid_type(j, "variant identifier")));
    const auto& text = j.get_ref<const std::string&>();
    std::string expected;
    // The list of expected names is complete only when no name matched. With names `a` and `b`,
    // the text "c" gives "unknown variant `c`, expected one of `a`, `b`".
    for (const auto& [value, name] : enum_values(static_cast<const T*>(nullptr))) {
      if (name == text) return value;
      expected += expected.empty() ? "" : ", ";
      expected += "`" + std::string(name) + "`";
    }
    return fail(AppError::text("unknown variant `" + quote_for_error(text) + "`, expected one of " +
                               expected));
  } else if constexpr (Record<T>) {
    constexpr auto fields = record_fields(static_cast<const T*>(nullptr));
    constexpr std::size_t count = std::tuple_size_v<decltype(fields)>;
    const std::string struct_name =
        "struct " + std::string(record_name(static_cast<const T*>(nullptr)));
    // T must be default-constructible; an absent optional field keeps its value-initialized
    // default.
    T out{};
    std::optional<AppError> error;
    // store keeps the failing field's error in `error` and returns false, which stops the fold.
    auto store = [&](const auto& f, const Json& value) {
      using M = std::remove_cvref_t<decltype(out.*(f.member))>;
      auto v = from_json<M>(value);
      if (!v) {
        error = std::move(v).error();
        return false;
      }
      out.*(f.member) = std::move(*v);
      return true;
    };
    if (j.is_object()) {
      auto read_field = [&](const auto& f) {
        using M = std::remove_cvref_t<decltype(out.*(f.member))>;
        // Only declared field names are looked up, so extra keys in the object are ignored. A
        // missing field that is not optional gives "missing field `name`".
        auto it = j.find(std::string(f.name));
        if (it != j.end()) return store(f, *it);
        if constexpr (is_optional_v<M>) return true;
        error = AppError::text("missing field `" + std::string(f.name) + "`");
        return false;
      };
      bool ok = std::apply([&](const auto&... f) { return (read_field(f) && ...); }, fields);
      if (!ok) return fail(std::move(*error));
      return out;
    }
    if (j.is_array()) {
      // The array form is positional, and its length must match exactly, optional fields included:
      // 2 items for a 3-field struct Foo gives "invalid length 2, expected struct Foo with 3
      // elements".
      if (j.size() != count) {
        return fail(AppError::text("invalid length " + std::to_string(j.size()) + ", expected " +
                                   struct_name + " with " + std::to_string(count) + " elements"));
      }
      std::size_t index = 0;
      // The comma-free && fold is evaluated left to right, so each j[index++] pairs a field with
      // its own position.
      bool ok = std::apply([&](const auto&... f) { return (store(f, j[index++]) && ...); }, fields);
      if (!ok) return fail(std::move(*error));
      return out;
    }
    return fail(AppError::text(invalid_type(j, struct_name)));
  } else {
    // The condition depends on T, so the assertion fires only when this branch is instantiated for
    // an unsupported type.
    static_assert(sizeof(T) == 0, "no JSON reader for this type");
  }
}

template <typename T>
OrderedJson to_json(const T& value) {
  using namespace json_detail;
  if constexpr (std::is_same_v<T, OrderedJson>) {
    return value;
  } else if constexpr (std::is_same_v<T, Json>) {
    return OrderedJson(value);  // keeps the byte order of its keys
  } else if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T>) {
    return OrderedJson(value);
  } else if constexpr (SetTextValue<T>) {
    return OrderedJson(value.text());
  } else if constexpr (is_optional_v<T>) {
    // An empty optional becomes null, unless its record field is omittable, in which case it is
    // skipped below.
    return value ? to_json(*value) : OrderedJson(nullptr);
  } else if constexpr (is_vector<T>::value) {
    OrderedJson out = OrderedJson::array();
    for (const auto& item : value) out.push_back(to_json(item));
    return out;
  } else if constexpr (is_string_map<T>::value) {
    OrderedJson out = OrderedJson::object();
    for (const auto& [key, item] : value) out[key] = to_json(item);
    return out;
  } else if constexpr (NamedEnum<T>) {
    for (const auto& [v, name] : enum_values(static_cast<const T*>(nullptr))) {
      if (v == value) return OrderedJson(std::string(name));
    }
    // A value missing from the enum's table is written as null.
    return OrderedJson(nullptr);
  } else if constexpr (Record<T>) {
    OrderedJson out = OrderedJson::object();
    auto write_field = [&](const auto& f) {
      const auto& member = value.*(f.member);
      // An omittable field is left out when it tests false; every other field is written, even an
      // empty optional as null.
      if constexpr (std::remove_cvref_t<decltype(f)>::omittable) {
        if (!member) return;
      }
      out[std::string(f.name)] = to_json(member);
    };
    std::apply([&](const auto&... f) { (write_field(f), ...); },
               record_fields(static_cast<const T*>(nullptr)));
    return out;
  } else {
    static_assert(sizeof(T) == 0, "no JSON writer for this type");
  }
}

// Parses one JSON text, refusing a key given twice in one object (files of
// records, where a repeated key means a damaged file).
Result<Json> parse_json_strict(std::string_view text);

// The parser's message for a text that is not JSON, with the part of the
// text it quotes cut.
std::string json_parse_error_text(const Json::parse_error& error);

// Writes JSON text; invalid UTF-8 in strings is replaced rather than failing.
std::string dump_json(const OrderedJson& value, int indent = -1);

}  // namespace orvane
