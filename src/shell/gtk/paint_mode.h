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

// After GTK starts, before the web view: the caret of a focused text field
// stays lit. WebKit blinks it for as long as the field has the focus, and
// every blink repaints the page through the compositor: a third of a core on
// a software GL for a window at rest. The terminal and the editor draw their
// own cursors, which blink after input and then rest.
void steady_text_caret();

}  // namespace orvane::shell_gtk
