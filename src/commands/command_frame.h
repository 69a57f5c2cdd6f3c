// The frame every command body shares: its arguments are read by key in the
// order the body declares them, the first failure rejects the call before the
// body runs, and the body's result is answered exactly once.
//
// A body is a plain function. `AppState&` parameters receive the registered
// state, `const AppHandle&` parameters the application handle, a member of
// the open profile (`FolderManager&`, `SSHManager&`, ...) that profile's
// member, or "No active profile" when none is open; every other parameter is
// read from the JSON key given for it, in order:
//
//   Result<void> ssh_resize_terminal(std::string session_id, uint32_t cols,
//                                    uint32_t rows, SSHManager& ssh);
//   command<ssh_resize_terminal, "sessionId", "cols", "rows">
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/app_error.h"
#include "core/app_handle.h"
#include "core/byte_json.h"
#include "core/command_call.h"
#include "core/json_io.h"
#include "core/type_shape.h"
#include "state/profile_member.h"

namespace orvane::commands {

// ---- reply helpers -------------------------------------------------------

// A body's failure answers the error's display text.
inline Answer reply_unit_result(const Result<void>& result) {
  if (!result) return Answer::error(result.error().to_string());
  return Answer::value(nullptr);
}

// A value's answer: a large list that has a `json_text` of its own is
// written straight into text, anything else through a tree of values.
template <typename T>
Answer value_answer(const T& value) {
  if constexpr (requires { json_text(value); }) {
    Answer answer;
    answer.ok = true;
    answer.json = json_text(value);
    return answer;
  } else {
    return Answer::value(to_json(value));
  }
}

template <typename T>
Answer reply_value_result(Result<T> result) {
  if (!result) return Answer::error(result.error().to_string());
  if constexpr (std::is_same_v<T, ByteArray>) {
    return Answer::of_bytes(std::move(result->bytes));
  } else if constexpr (std::is_same_v<T, std::optional<ByteArray>>) {
    if (!*result) return Answer::value(nullptr);
    return Answer::of_bytes(std::move((*result)->bytes));
  } else {
    return value_answer(*result);
  }
}

// ---- argument reading ----------------------------------------------------

std::string wrap_argument_error(std::string_view key, std::string_view command,
                                std::string_view message);

// Reads one argument by key; a missing key or null is absent for optionals.
template <typename T>
Result<T> read_command_argument(std::string_view command, const Json& args, std::string_view key) {
  const Json* value = nullptr;
  if (args.is_object()) {
    auto it = args.find(std::string(key));
    if (it != args.end()) value = &*it;
  }
  if constexpr (json_detail::is_optional_v<T>) {
    if (!value || value->is_null()) return T{};
  }
  if (!value) {
    return fail(AppError::text(wrap_argument_error(
        key, command,
        "command " + std::string(command) + " missing required key " + std::string(key))));
  }
  auto read = from_json<T>(*value);
  if (!read) {
    return fail(AppError::text(wrap_argument_error(key, command, read.error().to_string())));
  }
  return read;
}

inline Result<std::vector<std::string>> read_string_list_arg(std::string_view command,
                                                             std::string_view key,
                                                             const Json& args) {
  return read_command_argument<std::vector<std::string>>(command, args, key);
}

// The state of a command, or the shell's text when none is registered.
Result<std::shared_ptr<state::AppState>> state_lookup(const CommandCall& call);

// ---- the frame -----------------------------------------------------------

template <std::size_t N>
struct Key {
  char text[N];
  constexpr Key(const char (&s)[N]) { std::copy_n(s, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

namespace frame_detail {

template <typename F>
struct signature;
template <typename R, typename... A>
struct signature<R (*)(A...)> {
  using result = R;
  using params = std::tuple<A...>;
};

template <typename P>
constexpr bool is_state = std::is_same_v<std::remove_cvref_t<P>, state::AppState>;
template <typename P>
constexpr bool is_app = std::is_same_v<std::remove_cvref_t<P>, AppHandle>;
template <typename P>
constexpr bool is_member = state::is_profile_member<std::remove_cvref_t<P>>;
template <typename P>
constexpr bool is_keyed = !is_state<P> && !is_app<P> && !is_member<P>;

// State and members are held by a shared pointer while the body runs.
template <typename P>
using storage_t =
    std::conditional_t<is_state<P> || is_member<P>, std::shared_ptr<std::remove_cvref_t<P>>,
                       std::remove_cvref_t<P>>;

template <typename Params, std::size_t... I>
constexpr std::array<std::size_t, sizeof...(I)> key_indices(std::index_sequence<I...>) {
  constexpr std::array<bool, sizeof...(I)> keyed{is_keyed<std::tuple_element_t<I, Params>>...};
  std::array<std::size_t, sizeof...(I)> out{};
  std::size_t next = 0;
  for (std::size_t i = 0; i < sizeof...(I); ++i) out[i] = keyed[i] ? next++ : 0;
  return out;
}

template <typename R>
Answer answer_of(R&& result) {
  using T = std::remove_cvref_t<R>;
  if constexpr (requires { typename T::error_type; }) {
    using V = typename T::value_type;
    static_assert(std::is_same_v<typename T::error_type, AppError>, "command errors are AppError");
    if constexpr (std::is_void_v<V>) {
      return reply_unit_result(result);
    } else {
      return reply_value_result(std::forward<R>(result));
    }
  } else {
    return Answer::value(to_json(result));
  }
}

}  // namespace frame_detail

template <auto Body, Key... Keys>
void command(CommandCall& call) {
  using namespace frame_detail;
  using Params = typename signature<decltype(Body)>::params;
  constexpr std::size_t N = std::tuple_size_v<Params>;
  constexpr std::array<std::string_view, sizeof...(Keys)> keys{Keys.view()...};
  constexpr auto key_of = key_indices<Params>(std::make_index_sequence<N>{});

  [&]<std::size_t... I>(std::index_sequence<I...>) {
    static_assert(
        (0 + ... + (is_keyed<std::tuple_element_t<I, Params>> ? 1 : 0)) == sizeof...(Keys),
        "every JSON parameter of a command body needs exactly one key");
    std::tuple<std::optional<storage_t<std::tuple_element_t<I, Params>>>...> values;
    std::optional<AppError> error;

    [[maybe_unused]] auto read = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
      using P = std::tuple_element_t<J, Params>;
      auto& slot = std::get<J>(values);
      if constexpr (is_state<P>) {
        auto state = state_lookup(call);
        if (!state) {
          error = std::move(state).error();
          return false;
        }
        slot = std::move(*state);
      } else if constexpr (is_member<P>) {
        auto state = state_lookup(call);
        if (!state) {
          error = std::move(state).error();
          return false;
        }
        auto member = profile_member<std::remove_cvref_t<P>>(**state);
        if (!member) {
          error = std::move(member).error();
          return false;
        }
        slot = std::move(*member);
      } else if constexpr (is_app<P>) {
        slot = call.app;
      } else {
        auto v = read_command_argument<storage_t<P>>(call.name, call.args, keys[key_of[J]]);
        if (!v) {
          error = std::move(v).error();
          return false;
        }
        slot = std::move(*v);
      }
      return true;
    };
    if (!(read(std::integral_constant<std::size_t, I>{}) && ...)) {
      call.resolver.answer(Answer::error(error->to_string()));
      return;
    }
    [[maybe_unused]] auto pass =
        [&]<std::size_t J>(std::integral_constant<std::size_t, J>) -> decltype(auto) {
      using P = std::tuple_element_t<J, Params>;
      auto& slot = std::get<J>(values);
      if constexpr (is_state<P> || is_member<P>) {
        return **slot;
      } else {
        return std::move(*slot);
      }
    };
    call.resolver.answer(answer_of(Body(pass(std::integral_constant<std::size_t, I>{})...)));
  }
  (std::make_index_sequence<N>{});
}

// ---- the shape a command shows the page ----------------------------------

struct ArgumentShape {
  std::string_view key;
  const TypeShape* type;
};

// A command's argument keys with their types, in the body's order, and what
// it answers: written out for the page at build time.
struct CommandShape {
  std::span<const ArgumentShape> arguments;
  const TypeShape* answer;
};

namespace frame_detail {

// What a body's result answers: the value of a Result or Expected, else itself.
template <typename R>
struct answered {
  using type = R;
};
template <typename R>
requires requires {
  typename R::error_type;
}
struct answered<R> {
  using type = typename R::value_type;
};

// Whether a parameter is read by key, and its shape if so. Kept as a flag:
// under the undefined-behaviour checker a comparison of the shape's address
// with null is not a constant expression.
struct ParameterShape {
  bool keyed = false;
  const TypeShape* type = nullptr;
};

template <typename P>
constexpr ParameterShape parameter_shape() {
  if constexpr (is_keyed<P>) {
    return {true, &type_shape<storage_t<P>>};
  } else {
    return {};
  }
}

template <typename Params, std::size_t... I>
constexpr auto argument_types(std::index_sequence<I...>) {
  return std::array<ParameterShape, sizeof...(I)>{
      parameter_shape<std::tuple_element_t<I, Params>>()...};
}

template <auto Body, Key... Keys>
constexpr auto argument_shapes() {
  using Params = typename signature<decltype(Body)>::params;
  constexpr auto types =
      argument_types<Params>(std::make_index_sequence<std::tuple_size_v<Params>>{});
  constexpr std::array<std::string_view, sizeof...(Keys)> keys{Keys.view()...};
  std::array<ArgumentShape, sizeof...(Keys)> out{};
  std::size_t next = 0;
  for (const ParameterShape& parameter : types) {
    if (parameter.keyed) {
      out[next] = {keys[next], parameter.type};
      ++next;
    }
  }
  return out;
}

template <auto Body, Key... Keys>
inline constexpr auto argument_shapes_v = argument_shapes<Body, Keys...>();

}  // namespace frame_detail

template <auto Body, Key... Keys>
inline constexpr CommandShape command_shape{
    frame_detail::argument_shapes_v<Body, Keys...>,
    &type_shape<typename frame_detail::answered<
        typename frame_detail::signature<decltype(Body)>::result>::type>};

}  // namespace orvane::commands
