#pragma once

namespace orvane::shell_gtk {

// Before the web view starts its web process: on a machine with no GPU
// render node the page is painted on the CPU. WebKit's GPU painting would
// run on Mesa's software rasterizer there, whose painting threads have
// crashed the web process; a user's own choice in the environment stands.
// The layers are still composited through that rasterizer: turning
// compositing off moves painting onto the page's thread, and a terminal
// flood then drew slower and answered keys later.
void paint_on_cpu_without_gpu();

}  // namespace orvane::shell_gtk
