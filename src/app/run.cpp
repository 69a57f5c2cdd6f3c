#include "app/run.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "app/command_table.h"
#include "app/generate_context.h"
#include "core/fatal.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/paint_mode.h"

namespace orvane::app {

namespace {
// How long the window's close waits for what still runs to end in order.
constexpr std::chrono::seconds kEndLimit{3};
}  // namespace

int run(int argc, char** argv) {
  // First, while no other thread may read the environment.
  shell_gtk::paint_on_cpu_without_gpu();
  shell_gtk::ShellOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
  shell::AppContext context = build_context_on_startup_thread(shell::embedded_front_end_assets());
  context.page_channel = shell::embedded_page_channel();
  if (!gtk_init_check(&argc, &argv)) {
    fatal("error while running the application: cannot open the display");
  }
  shell_gtk::steady_text_caret();
  auto shell = std::make_shared<shell_gtk::GtkShell>(
      std::move(context), options,
      [](CommandCall call) { deliver_call(std::move(call), command_table()); },
      [](std::string_view name) { return runs_as_task(command_table(), name); });
  // The one owner of the app. Once the window has closed no call comes any
  // more; the tasks still running hold the app, so they finish first, and
  // then the last reference goes: the app's ordered end. A call held up by a
  // silent server or a long transfer must not keep the process alive unseen,
  // so past a short limit the process ends as the close always ended it.
  auto app = std::make_shared<App>(shell);
  const int code = shell->run(app, [&app] { return setup_app(*app); });
  std::promise<void> ended;
  std::future<void> done = ended.get_future();
  std::thread ending([app = std::move(app), &ended]() mutable {
    app->tasks().shut_down();
    app.reset();
    ended.set_value();
  });
  if (done.wait_for(kEndLimit) == std::future_status::ready) ending.join();
  process_exit(code);  // does not return: an end still running goes with the process
}

}  // namespace orvane::app
