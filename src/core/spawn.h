// Starting other programs from an argument vector: no shell reads the
// arguments, and the child inherits none of the program's descriptors.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "core/reaper.h"

namespace orvane {

// How to start a program that its caller tracks and reaps itself.
struct SpawnSpec {
  std::vector<std::string> argv;
  // The file to run; argv[0] looked up on PATH when empty.
  std::string program;
  // The environment; the program's own when none.
  std::optional<std::vector<std::string>> env;
  // When set, the child's standard streams and controlling terminal;
  // otherwise standard input is /dev/null and the other two are inherited.
  std::string terminal;
  // The working folder; the program's own when empty.
  std::string cwd;
  // Without a terminal: descriptors that become the child's standard input,
  // output and error; -1 keeps /dev/null as input and inherits the other two.
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  // A helper whose work is of no use without this program: it is killed
  // when the program ends, by `process_exit` (exit_cleanup.h) or, on any
  // other end, by the system when the thread that started it is gone. That
  // thread must stay until the child ends, and reap it with
  // `wait_for_child`.
  bool ends_with_program = false;
};

// Starts the program in its own session with default signal handling and
// none of the program's descriptors above 2. The caller must reap it.
Result<pid_t> spawn_process(const SpawnSpec& request);

// Waits for a child started with `ends_with_program` to end, then reaps it;
// its wait status, none when it could not be had.
std::optional<int> wait_for_child(pid_t pid);

// Starts argv[0] (looked up on PATH when it holds no "/") with argv as its
// arguments, in its own session with standard input from /dev/null. The child
// is not tracked: `reaper` (the app's) reaps it when it ends. Fails with the
// operating system's text when the program could not be started.
Result<pid_t> spawn_detached(Reaper& reaper, const std::vector<std::string>& argv);

// Marks every descriptor open now, above 2, close-on-exec: libraries open
// some without (random sources, /proc files), and a child another library
// starts unaided (WebKit's web process) would inherit them.
void close_open_descriptors_on_exec();

// The first executable regular file named `name` in the folders of PATH, the
// way execvp would find it; none when there is none.
std::optional<std::filesystem::path> find_program(const std::string& name);

}  // namespace orvane
