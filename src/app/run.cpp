#include "app/run.h"

#include <gtk/gtk.h>

#include <cstring>

#include "app/command_table.h"
#include "app/generate_context.h"
#include "core/fatal.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/paint_mode.h"

namespace orvane::app {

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
  auto shell = std::make_shared<shell_gtk::GtkShell>(
      std::move(context), options,
      [](CommandCall call) { deliver_call(std::move(call), command_table()); },
      [](std::string_view name) { return runs_as_task(command_table(), name); });
  // The one owner of the app. Once the window has closed no call comes any
  // more; the tasks still running hold the app, so they finish first, and
  // then the last reference goes here: the app's ordered end runs on this
  // thread. The process then ends as the close always ended it.
  auto app = std::make_shared<App>(shell);
  const int code = shell->run(app, [&app] { return setup_app(*app); });
  app->tasks().shut_down();
  app.reset();
  process_exit(code);
}

}  // namespace orvane::app
