// What the core needs of the window shell. The real shell (GTK + WebKit)
// implements it; tests replace it with a recording fake.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/byte_json.h"
#include "core/stream_gate.h"

namespace orvane {

enum class WindowEvent { CloseRequested, Other };

namespace event_detail {
class UntypedSend;
}  // namespace event_detail
class OutputStream;

// What a send through the shell must show: only the declared events' send and
// the output streams can make one, so a module holding the shell (through the
// event sink or the application) cannot send past the declared events.
class SendKey final {
  SendKey() = default;
  friend class event_detail::UntypedSend;
  friend class OutputStream;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Delivers an event to every webview. Callable from any thread.
  virtual void emit(SendKey key, const std::string& event, const std::string& payload_json) = 0;

  // One chunk of a stream of output (a terminal's), the bytes as an array of
  // byte values, or text of `units` UTF-16 code units. A shell may carry them
  // more compactly; what a listener receives per chunk is the same. A shell
  // that gave out the stream's gate tells it when the chunk is delivered.
  // Callable from any thread.
  virtual void emit_stream_bytes(SendKey key, const std::string& event, std::string_view bytes) {
    emit(key, event, byte_array_json(bytes));
  }
  virtual void emit_stream_text(SendKey key, const std::string& event, const std::string& text_json,
                                std::uint64_t /*units*/) {
    emit(key, event, text_json);
  }

  // An event that ends a stream (its session's status): it reaches the page
  // after every chunk of `stream` sent before it, though other streams'
  // chunks and other events may go ahead. Callable from any thread.
  virtual void emit_after_stream(SendKey key, const std::string& /*stream*/,
                                 const std::string& event, const std::string& payload_json) {
    emit(key, event, payload_json);
  }

  // The flow control of a stream, when the page acknowledges what it has
  // processed; null when nothing does (then the producer never waits).
  virtual std::shared_ptr<StreamGate> open_stream(const std::string& /*event*/) { return nullptr; }
  virtual void close_stream(const std::string& /*event*/) {}

  // The application data directory, or the resolver's error text.
  virtual Result<std::filesystem::path> app_data_dir() = 0;

  // Installs the handler of a window's events; false when no window has that label.
  virtual bool on_window_event(std::string_view label,
                               std::function<void(WindowEvent)> handler) = 0;

  // Ends the window's event loop, if the shell runs one: the shell's run
  // returns and its owner ends the application. On the window's thread.
  virtual void quit() {}
};

}  // namespace orvane
