// The shell used until the window arrives: it resolves the data directory,
// has no window and no page, and runs until the process is told to stop.
#pragma once

#include "app_context/app_context.h"
#include "core/shell.h"

namespace orvane {

class HeadlessShell : public Shell {
 public:
  explicit HeadlessShell(AppContext context) : context_(std::move(context)) {}

  void emit(const std::string& event, const std::string& payload_json) override;
  Expected<std::filesystem::path, std::string> app_data_dir() override;
  bool on_window_event(std::string_view label, std::function<void(WindowEvent)> handler) override;

  // Blocks until SIGINT or SIGTERM; returns the exit code.
  int run_event_loop();

 private:
  AppContext context_;
};

}  // namespace orvane
