/**
 * Runs `task` once the page has painted its next frame and is idle, so work
 * done ahead of need never holds up what is being shown.
 */
export function whenIdle(task: () => void): void {
  // A timer queued from a frame callback runs after that frame is painted.
  requestAnimationFrame(() =>
    setTimeout(() => {
      if (typeof requestIdleCallback === "function") requestIdleCallback(() => task(), { timeout: 5000 });
      else setTimeout(task, 250);
    }, 0),
  );
}
