import type { Terminal } from "@xterm/xterm";

interface ViewportInternals {
  _sync?: (...args: unknown[]) => void;
}

/**
 * xterm re-syncs its scroll area (its size and position, with the DOM writes
 * that takes) on every line the buffer scrolls: during a flood, thousands of
 * times per frame, each costing the page's thread. Once per animation frame
 * shows the same. This reaches into xterm's internals, so it does nothing
 * when they are not as expected. Returns what undoes a pending sync.
 */
export function syncViewportOncePerFrame(term: Terminal): () => void {
  const viewport = (term as unknown as { _core?: { _viewport?: ViewportInternals } })._core?._viewport;
  const sync = viewport?._sync;
  if (!viewport || typeof sync !== "function") return () => undefined;
  let frame = 0;
  viewport._sync = (...args: unknown[]) => {
    // With an argument it comes from xterm's own once-per-frame queue.
    if (args.length > 0) return sync.apply(viewport, args);
    if (frame) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      sync.call(viewport);
    });
  };
  return () => {
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
  };
}
