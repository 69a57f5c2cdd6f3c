// The application handle every command body may receive: the shell, and the
// state registered with it once at start-up.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/json_io.h"
#include "core/shell.h"

namespace orvane {

struct AppState;

class App {
 public:
  explicit App(std::shared_ptr<Shell> shell) : shell_(std::move(shell)) {}

  Shell& shell() const { return *shell_; }

  // Registers the application state; the first registration stays.
  bool manage(std::shared_ptr<AppState> state);
  // The registered state, or null before start-up registered it.
  std::shared_ptr<AppState> state() const;

 private:
  std::shared_ptr<Shell> shell_;
  mutable std::mutex mutex_;
  std::shared_ptr<AppState> state_;
};

using AppHandle = std::shared_ptr<App>;

// Checks the event name, writes the payload as JSON and sends it to the page.
Expected<void, std::string> emit_event(const App& app, std::string_view event,
                                       const OrderedJson& payload);

}  // namespace orvane
