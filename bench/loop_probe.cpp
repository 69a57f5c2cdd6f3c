// Loaded into the window's process with LD_PRELOAD by the bridge benchmark:
// ticks on the GTK main loop every 2 ms and appends each late tick to the
// file named by ORVANE_LOOP_PROBE as "END_US GAP_US" (CLOCK_MONOTONIC
// microseconds), so the benchmark can tell how long the loop stalled while
// it sent something. Does nothing in any other process.
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

FILE* out;
gint64 last;

gboolean tick(gpointer) {
  gint64 now = g_get_monotonic_time();
  if (now - last > 10000) {
    fprintf(out, "%lld %lld\n", static_cast<long long>(now), static_cast<long long>(now - last));
    fflush(out);
  }
  last = now;
  return G_SOURCE_CONTINUE;
}

__attribute__((constructor)) void start() {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  const char* path = getenv("ORVANE_LOOP_PROBE");
  if (n <= 0 || !path) return;
  exe[n] = '\0';
  const char* base = strrchr(exe, '/');
  if (strcmp(base ? base + 1 : exe, "orvane") != 0) return;
  out = fopen(path, "a");
  if (!out) return;
  last = g_get_monotonic_time();
  g_timeout_add(2, tick, nullptr);
}

}  // namespace
