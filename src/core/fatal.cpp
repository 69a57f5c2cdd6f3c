#include "core/fatal.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/log.h"

namespace orvane {

void fatal(std::string_view message, std::source_location where) {
  char name[32] = "<unnamed>";
  pthread_getname_np(pthread_self(), name, sizeof name);
  // One call, so the report stays together even while other threads print.
  console::plain(console::Stream::Err, "thread '" + std::string(name) + "' panicked at " +
                                           where.file_name() + ":" + std::to_string(where.line()) +
                                           ":\n" + std::string(message));
  std::fflush(nullptr);
  std::abort();
}

void process_exit(int code) {
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace orvane
