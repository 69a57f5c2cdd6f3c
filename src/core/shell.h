// What the core needs of the window shell. The real shell (GTK + WebKit)
// implements it; tests replace it with a recording fake.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace orvane {

enum class WindowEvent { CloseRequested, Other };

class Shell {
 public:
  virtual ~Shell() = default;

  // Delivers an event to every webview. Callable from any thread.
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;

  // The application data directory, or the resolver's error text.
  virtual Expected<std::filesystem::path, std::string> app_data_dir() = 0;

  // Installs the handler of a window's events; false when no window has that label.
  virtual bool on_window_event(std::string_view label,
                               std::function<void(WindowEvent)> handler) = 0;
};

}  // namespace orvane
