/*
 * Emits nothing, refuses window-event handlers by returning false, and takes its data folder from
 * the configured identifier.
 */
#include "shell/headless_shell.h"

#include <signal.h>

#include <cstdio>

#include "core/user_dirs.h"

namespace orvane {

void HeadlessShell::emit(const std::string&, const std::string&) {}

Expected<std::filesystem::path, std::string> HeadlessShell::app_data_dir() {
  return app_data_dir_for(context_.config.identifier);
}

bool HeadlessShell::on_window_event(std::string_view, std::function<void(WindowEvent)>) {
  return false;
}

int HeadlessShell::run_event_loop() {
  // SIGINT and SIGTERM are blocked first so that sigwait receives them instead of their default
  // action ending the process; either one then ends the loop with exit code 0.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::printf("%s %s is running without a window; press Ctrl+C to stop.\n",
              context_.config.product_name.c_str(), context_.config.version.c_str());
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}

}  // namespace orvane
