// The application handle every command body may receive: the shell, and the
// state registered with it once at start-up. The state's type is named only
// by those who register and read it, so the handle sits below every module.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/json_io.h"
#include "core/shell.h"

namespace orvane {

class App {
 public:
  explicit App(std::shared_ptr<Shell> shell) : shell_(std::move(shell)) {}

  Shell& shell() const { return *shell_; }

  // Registers the application state; the first registration stays.
  template <typename T>
  bool manage(std::shared_ptr<T> state) {
    return manage_erased(&type_tag<T>, std::move(state));
  }
  // The registered state, or null before start-up registered it (or when
  // what was registered has another type).
  template <typename T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_erased(&type_tag<T>));
  }

 private:
  // One address per type, also for types this file never sees defined.
  template <typename T>
  static constexpr char type_tag = 0;

  bool manage_erased(const void* tag, std::shared_ptr<void> state);
  std::shared_ptr<void> state_erased(const void* tag) const;

  std::shared_ptr<Shell> shell_;
  mutable std::mutex mutex_;
  const void* tag_ = nullptr;
  std::shared_ptr<void> state_;
};

using AppHandle = std::shared_ptr<App>;

// Checks the event name, writes the payload as JSON and sends it to the page.
Result<void> emit_event(const App& app, std::string_view event, const OrderedJson& payload);

}  // namespace orvane
