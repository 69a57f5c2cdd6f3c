// The JSON shape of a value's type, as constant data: what the page sends and
// reads for it. Built from the same declarations the JSON reader and writer use
// (ORVANE_RECORD, ORVANE_ENUM), so the page's contract is written from them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/byte_json.h"
#include "core/json_io.h"

namespace orvane {

struct TypeShape;

struct FieldShape {
  std::string_view name;
  const TypeShape* type;
  bool omittable = false;  // left out, not written as null, when it holds nothing
};

struct TypeShape {
  enum class Kind {
    Void,  // no value (answers null)
    String,
    Number,
    Boolean,
    Bytes,     // a byte list: numbers 0..255, or binary where the page sends it
    Nullable,  // `item` or null; a record's field of this kind may be left out
    Array,     // of `item`
    Map,       // text keys to `item`
    Record,    // `name`, `fields`
    Enum,      // `name`, `names`
    Any,       // read or written by code of its own
  };
  Kind kind = Kind::Any;
  std::string_view name;
  const TypeShape* item = nullptr;
  std::span<const FieldShape> fields;
  std::span<const std::string_view> names;
};

template <typename T>
struct type_shape_of;

// The shape of T: a constant every use of T shares. A type with a reader of
// its own says what it is read as with a member `using json_shape = ...;`.
template <typename T>
inline constexpr TypeShape type_shape = type_shape_of<std::remove_cvref_t<T>>::value;

namespace shape_detail {

template <typename T>
constexpr auto record_field_shapes() {
  constexpr auto fields = record_fields(static_cast<const T*>(nullptr));
  return std::apply(
      [](const auto&... f) {
        return std::array<FieldShape, sizeof...(f)>{
            FieldShape{f.name, &type_shape<typename std::remove_cvref_t<decltype(f)>::shape>,
                       std::remove_cvref_t<decltype(f)>::omittable}...};
      },
      fields);
}

template <typename T>
inline constexpr auto record_fields_v = record_field_shapes<T>();

template <typename T>
constexpr auto enum_text_names() {
  constexpr auto values = enum_values(static_cast<const T*>(nullptr));
  std::array<std::string_view, values.size()> out{};
  for (std::size_t i = 0; i < values.size(); ++i) out[i] = values[i].second;
  return out;
}

template <typename T>
inline constexpr auto enum_names_v = enum_text_names<T>();

}  // namespace shape_detail

// A text of a fixed set of values: an enumeration to the page.
template <FixedText Name, FixedText... Values>
struct type_shape_of<TextSet<Name, Values...>> {
  using Set = TextSet<Name, Values...>;
  static constexpr TypeShape make() {
    TypeShape t;
    t.kind = TypeShape::Kind::Enum;
    t.name = Set::name;
    t.names = Set::values;
    return t;
  }
  static constexpr TypeShape value = make();
};

template <typename T>
struct type_shape_of {
  static constexpr TypeShape make() {
    using K = TypeShape::Kind;
    TypeShape t;
    if constexpr (requires { typename T::json_shape; }) {
      t = type_shape_of<typename T::json_shape>::make();
    } else if constexpr (std::is_void_v<T>) {
      t.kind = K::Void;
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
      t.kind = K::String;
    } else if constexpr (std::is_same_v<T, bool>) {
      t.kind = K::Boolean;
    } else if constexpr (std::is_arithmetic_v<T>) {
      t.kind = K::Number;
    } else if constexpr (std::is_same_v<T, ByteArray> ||
                         std::is_same_v<T, std::vector<std::uint8_t>>) {
      t.kind = K::Bytes;
    } else if constexpr (json_detail::is_optional_v<T>) {
      t.kind = K::Nullable;
      t.item = &type_shape<typename T::value_type>;
    } else if constexpr (json_detail::is_vector<T>::value) {
      t.kind = K::Array;
      t.item = &type_shape<typename T::value_type>;
    } else if constexpr (json_detail::is_string_map<T>::value) {
      t.kind = K::Map;
      t.item = &type_shape<typename T::mapped_type>;
    } else if constexpr (NamedEnum<T>) {
      t.kind = K::Enum;
      t.name = enum_name(static_cast<const T*>(nullptr));
      t.names = shape_detail::enum_names_v<T>;
    } else if constexpr (Record<T>) {
      t.kind = K::Record;
      t.name = record_name(static_cast<const T*>(nullptr));
      t.fields = shape_detail::record_fields_v<T>;
    }
    return t;
  }
  static constexpr TypeShape value = make();
};

}  // namespace orvane
