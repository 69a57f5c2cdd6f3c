#include "core/fatal.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/exit_cleanup.h"
#include "core/log.h"

namespace orvane {

void fatal(std::string_view message, std::source_location where) {
  char name[32] = "<unnamed>";
  pthread_getname_np(pthread_self(), name, sizeof name);
  // Straight to standard error, past any installed sink: a recording sink
  // would lose the report when the process aborts. One call keeps it whole.
  console::file_sink(stdout, stderr)(
      console::Stream::Err, "thread '" + std::string(name) + "' panicked at " + where.file_name() +
                                ":" + std::to_string(where.line()) + ":\n" + std::string(message));
  std::fflush(nullptr);
  std::abort();
}

void process_exit(int code) {
  clean_up_before_exit();
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace orvane
