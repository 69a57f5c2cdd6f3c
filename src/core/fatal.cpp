#include "core/fatal.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace orvane {

void fatal(std::string_view message, std::source_location where) {
  char name[32] = "<unnamed>";
  pthread_getname_np(pthread_self(), name, sizeof name);
  std::fprintf(stderr, "thread '%s' panicked at %s:%u:\n%.*s\n", name, where.file_name(),
               static_cast<unsigned>(where.line()), static_cast<int>(message.size()),
               message.data());
  std::fflush(nullptr);
  std::abort();
}

void process_exit(int code) {
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace orvane
