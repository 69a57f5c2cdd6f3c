// A small value-or-error type: every fallible operation returns one of these
// instead of throwing, so errors travel to the command's reply as values.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvane {

template <typename E>
struct Unexpected {
  E error;
};

template <typename E>
Unexpected<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}

template <typename T, typename E>
class [[nodiscard]] Expected {
 public:
  using value_type = T;
  using error_type = E;

  template <typename U = T>
  requires std::is_constructible_v<T, U&&> &&
      (!std::is_same_v<std::decay_t<U>, Expected>)Expected(U&& value)
      : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <typename G>
  requires std::is_constructible_v<E, G&&> Expected(Unexpected<G> u)
      : v_(std::in_place_index<1>, std::move(u.error)) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

// Success without a value.
template <typename E>
class [[nodiscard]] Expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Expected() = default;
  template <typename G>
  requires std::is_constructible_v<E, G&&> Expected(Unexpected<G> u)
      : err_(std::in_place, std::move(u.error)) {}

  bool has_value() const { return !err_.has_value(); }
  explicit operator bool() const { return has_value(); }
  E& error() & { return *err_; }
  const E& error() const& { return *err_; }
  E&& error() && { return std::move(*err_); }

 private:
  std::optional<E> err_;
};

}  // namespace orvane
