/*
 * Builds the fixed product context handed to the shell: names, version, main window settings,
 * package details and a window icon drawn pixel by pixel in code. generate_context fills one
 * AppContext. build_context_on_startup_thread runs it on a new thread with an 8 MiB stack and
 * joins that thread before returning, passing the assets in and the context out through one struct
 * on the caller's stack.
 */
#include "app/generate_context.h"

#include <pthread.h>

#include <cstring>
#include <string>

#include "core/fatal.h"

namespace orvane::app {

namespace {

// Shared by the window title and the package description, so the two stay identical.
constexpr const char* kTagline = "Remote workspace for developers";

// A dark round badge on white with a purple ">_" prompt.
shell::WindowIcon draw_icon() {
  shell::WindowIcon icon;
  constexpr int n = shell::WindowIcon::kSize;
  // Writes one opaque pixel at byte (y*n + x)*4, with rows one after another and bytes in red,
  // green, blue, alpha order. There is no bounds check, and the drawing below writes up to
  // coordinate 23, so kSize must be above 23.
  auto put = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto* p = &icon.rgba[static_cast<std::size_t>((y * n + x) * 4)];
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
  };
  // Writes every pixel, so nothing depends on how rgba started. A pixel is dark when its distance
  // from the centre (15.5, 15.5) is at most 15. In row 15, x=0 gives 15.5²+0.5²=240.5, which is
  // over 225, so white; x=1 gives 210.5, so dark.
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      double dx = x - 15.5, dy = y - 15.5;
      bool inside = dx * dx + dy * dy <= 15.0 * 15.0;
      inside ? put(x, y, 0x1e, 0x1b, 0x2e) : put(x, y, 0xff, 0xff, 0xff);
    }
  }
  // Two arms three pixels wide. At i=0 they cover x 9–11 on rows 10 and 20. At i=5 both reach row
  // 15 at x 14–16, where they meet in the point.
  for (int i = 0; i <= 5; ++i) {  // the chevron
    for (int w = 0; w < 3; ++w) {
      put(9 + i + w, 10 + i, 0xa7, 0x8b, 0xfa);
      put(9 + i + w, 20 - i, 0xa7, 0x8b, 0xfa);
    }
  }
  for (int x = 17; x <= 23; ++x) {  // the cursor line
    for (int y = 20; y <= 21; ++y) put(x, y, 0xa7, 0x8b, 0xfa);
  }
  return icon;
}

}  // namespace

shell::AppContext generate_context(shell::FrontEndAssets assets) {
  shell::AppContext ctx;
  ctx.assets = assets;
  ctx.icon = draw_icon();
  ctx.config.product_name = "Orvane";
  // config.version and package.version are separate strings, so a new version must be set in both.
  ctx.config.version = "0.2.0";
  ctx.config.identifier = "com.orvanehq.orvane";
  shell::WindowConfig& w = ctx.config.main_window;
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

shell::AppContext build_context_on_startup_thread(shell::FrontEndAssets assets) {
  // One block carries the assets in and the context out, because the thread gets only a single
  // void pointer. It lives on this stack, which the join below keeps in place until the thread is
  // done.
  struct Job {
    shell::FrontEndAssets assets;
    shell::AppContext context;
  } job{assets, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* job = static_cast<Job*>(p);
        job->context = generate_context(job->assets);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  return std::move(job.context);
}

}  // namespace orvane::app
