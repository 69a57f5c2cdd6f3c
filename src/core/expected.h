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

namespace expected_detail {

template <typename T, typename E>
T take_value(Expected<T, E>&& result) {
  return std::move(*result);
}
template <typename E>
void take_value(Expected<void, E>&&) {}

}  // namespace expected_detail

}  // namespace orvane

// Propagates a failure: evaluates to the value of `expr` (an Expected), or
// returns its error from the enclosing function, which must return an
// Expected with the same error type.
//
//   Folder folder = ORVANE_TRY(folders.get_folder(id));
//   ORVANE_TRY(folders.delete_folder(id, std::nullopt));
#define ORVANE_TRY(...)                                                                    \
  __extension__({                                                                          \
    auto orvane_try_result_ = (__VA_ARGS__);                                               \
    if (!orvane_try_result_) return ::orvane::fail(std::move(orvane_try_result_).error()); \
    ::orvane::expected_detail::take_value(std::move(orvane_try_result_));                  \
  })
