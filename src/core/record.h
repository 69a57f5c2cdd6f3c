// How a record declares its fields and an enumeration its names, without the
// JSON library: headers of record types stay light, and `core/json_io.h`
// reads and writes what they declare.
#pragma once

#include <array>
#include <string_view>
#include <tuple>
#include <utility>

namespace orvane {

template <typename T, typename M>
struct FieldDesc {
  std::string_view name;
  M T::*member;
};

template <typename T, typename M>
constexpr FieldDesc<T, M> field(std::string_view name, M T::*member) {
  return {name, member};
}

// Declares a record's name and fields, in the order they are read and written.
#define ORVANE_RECORD(Type, ...)                                         \
  [[maybe_unused]] constexpr std::string_view record_name(const Type*) { \
    return #Type;                                                        \
  }                                                                      \
  [[maybe_unused]] constexpr auto record_fields(const Type*) {           \
    return std::make_tuple(__VA_ARGS__);                                 \
  }

// Declares an enumeration's text names: {Type::Value, "text"}, ...
#define ORVANE_ENUM(Type, ...)                                              \
  [[maybe_unused]] constexpr std::string_view enum_name(const Type*) {      \
    return #Type;                                                           \
  }                                                                         \
  [[maybe_unused]] constexpr auto enum_values(const Type*) {                \
    return std::to_array<std::pair<Type, std::string_view>>({__VA_ARGS__}); \
  }

}  // namespace orvane
