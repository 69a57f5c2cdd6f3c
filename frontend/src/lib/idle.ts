/**
 * Runs `task` once the page has painted its next frame and is idle, so work
 * done ahead of need never holds up what is being shown. Returns a cancel.
 */
export function whenIdle(task: () => void): () => void {
  let cancel = () => {};
  const idle = () => {
    if (typeof requestIdleCallback === "function") {
      const id = requestIdleCallback(task, { timeout: 5000 });
      cancel = () => cancelIdleCallback(id);
    } else {
      const timer = setTimeout(task, 250);
      cancel = () => clearTimeout(timer);
    }
  };
  // A timer queued from a frame callback runs after that frame is painted.
  const frame = requestAnimationFrame(() => {
    const timer = setTimeout(idle, 0);
    cancel = () => clearTimeout(timer);
  });
  cancel = () => cancelAnimationFrame(frame);
  return () => cancel();
}
