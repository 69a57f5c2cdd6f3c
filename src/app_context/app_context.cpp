/*
 * Fills the fixed product context: names, a version kept in both config and package, the main
 * window's size and look, and package details. build_context_on_startup_thread runs that on a new
 * thread with an 8 MiB stack and joins it, handing the result out through a struct on the caller's
 * stack.
 */
#include "app_context/app_context.h"

#include <pthread.h>

#include <cstring>
#include <string>

#include "core/fatal.h"

namespace orvane {

namespace {

constexpr const char* kTagline = "Remote workspace for developers";

}  // namespace

AppContext generate_context() {
  AppContext ctx;
  ctx.config.product_name = "Orvane";
  ctx.config.version = "0.2.0";
  ctx.config.identifier = "com.orvanehq.orvane";
  WindowConfig& w = ctx.config.main_window;
  w.label = "main";
  w.url = "index.html";
  w.title = std::string("Orvane \xE2\x80\x94 ") + kTagline;
  w.width = 1280;
  w.height = 800;
  w.min_width = 800;
  w.min_height = 600;
  w.decorations = false;
  w.transparent = true;
  ctx.package = {
      .name = "Orvane",
      .version = "0.2.0",
      .authors = "Orvane",
      .description = kTagline,
      .package_name = "orvane",
  };
  return ctx;
}

AppContext build_context_on_startup_thread() {
  struct Job {
    AppContext context;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        static_cast<Job*>(p)->context = generate_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  // If the thread cannot start, fatal gets the error text, and no context is built on the current
  // stack instead.
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  return std::move(job.context);
}

}  // namespace orvane
