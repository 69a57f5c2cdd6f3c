// How a record declares its fields and an enumeration its names, without the
// JSON library: headers of record types stay light, and `core/json_io.h`
// reads and writes what they declare.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace orvane {

// A record's field: its key and member. `Shape` is the type the page sees it
// as (the member's own, or a `TextSet` of the texts it holds); an omittable
// field that holds nothing is left out when written rather than written as null.
template <typename T, typename M, typename Shape = M, bool Omittable = false>
struct FieldDesc {
  using shape = Shape;
  static constexpr bool omittable = Omittable;
  std::string_view name;
  M T::*member;
};

template <typename T, typename M>
constexpr FieldDesc<T, M> field(std::string_view name, M T::*member) {
  return {name, member};
}

// A field (an optional) left out when written while it holds nothing.
template <typename T, typename M>
constexpr FieldDesc<T, M, M, true> omittable_field(std::string_view name, M T::*member) {
  return {name, member};
}

// A text that holds one of a fixed set of values; the page sees their union
// under `Name`. Only the page's contract reads it: the text is kept as it is.
template <std::size_t N>
struct FixedText {
  char text[N];
  constexpr FixedText(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

template <FixedText Name, FixedText... Values>
struct TextSet {
  static constexpr std::string_view name = Name.view();
  static constexpr std::array<std::string_view, sizeof...(Values)> values{Values.view()...};

  static constexpr bool holds(std::string_view text) {
    for (auto value : values) {
      if (value == text) return true;
    }
    return false;
  }
};

// A value of a text set, where the program sends or reads one on its own
// rather than as a record's field. The program names what it sends with
// `of<"text">()`, which does not compile once the set no longer holds that
// text. Read from the page it holds the text as it came: the command that
// reads it refuses one outside the set, in its own words.
template <typename Set>
class SetText {
 public:
  using json_shape = Set;

  template <FixedText Value>
  static SetText of() {
    static_assert(Set::holds(Value.view()), "the text set does not hold this text");
    return SetText(std::string(Value.view()));
  }
  static SetText read(std::string text) { return SetText(std::move(text)); }

  const std::string& text() const { return text_; }
  bool operator==(const SetText&) const = default;

 private:
  explicit SetText(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

template <typename Set, typename T, typename M>
constexpr FieldDesc<T, M, Set> text_field(std::string_view name, M T::*member) {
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
