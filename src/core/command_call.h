// One call from the page and the means of answering it: what the window
// host hands to the dispatcher, and what every command body answers through.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/app_handle.h"
#include "core/byte_json.h"
#include "core/error_text.h"
#include "core/json_io.h"

namespace orvane {

// What the page's call resolves (ok) or rejects with, as JSON text.
struct Answer {
  bool ok = false;
  std::string json;
  // A result that is a byte sequence holds the bytes here instead, and `json`
  // stays empty: a shell carries them compactly and the page gets a
  // Uint8Array.
  std::optional<std::string> bytes;

  static Answer value(const OrderedJson& v) { return {true, dump_json(v), std::nullopt}; }
  // Every error a call is answered with passes here: a text that quotes
  // something whole is cut to a length the page can show.
  static Answer error(std::string_view text) {
    return {false, dump_json(OrderedJson(cap_error_text(text))), std::nullopt};
  }
  static Answer of_bytes(std::string b) { return {true, {}, std::move(b)}; }

  // The answer as JSON text; bytes as an array of byte values.
  std::string json_text() const { return bytes ? byte_array_json(*bytes) : json; }
};

// The one-shot means of answering a call; answers after the first are dropped.
// The answer is moved along, never copied: it can hold a whole file.
class Resolver {
 public:
  using Fn = std::function<void(Answer)>;
  Resolver() = default;
  explicit Resolver(Fn fn) : fn_(std::move(fn)) {}

  void answer(Answer a) {
    if (auto fn = std::exchange(fn_, nullptr)) fn(std::move(a));
  }
  bool answered() const { return !fn_; }

 private:
  Fn fn_;
};

struct CommandCall {
  std::string name;
  Json args;  // the call's arguments, normally an object
  AppHandle app;
  Resolver resolver;
};

// Takes over one call and answers it, now or later.
using CallHandler = std::function<void(CommandCall)>;

}  // namespace orvane
