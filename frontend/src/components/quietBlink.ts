/** How long a cursor goes on blinking after the last input, output or focus. */
export const BLINK_QUIET_MS = 10_000;

export interface QuietBlink {
  /** Something happened: blink (again) and start the quiet while anew. */
  wake(): void;
  dispose(): void;
}

/**
 * Lets a cursor blink only while something happens, as desktop terminals do:
 * `setBlinking(false)` once `quietMs` pass without `wake()`, `setBlinking(true)`
 * on the next. Each blink repaints through the page's compositing, which on a
 * software GL costs a good part of a core; a steady cursor costs nothing.
 * Starts blinking.
 */
export function quietBlink(setBlinking: (on: boolean) => void, quietMs = BLINK_QUIET_MS): QuietBlink {
  let blinking = true;
  let last = Date.now();
  let timer: ReturnType<typeof setTimeout> | undefined;
  // One timer for the quiet while, moved on only when it fires: a flood wakes
  // it for every chunk and must not churn timers.
  const check = () => {
    const left = last + quietMs - Date.now();
    if (left > 0) {
      timer = setTimeout(check, left);
      return;
    }
    timer = undefined;
    blinking = false;
    setBlinking(false);
  };
  timer = setTimeout(check, quietMs);
  return {
    wake() {
      last = Date.now();
      if (!blinking) {
        blinking = true;
        setBlinking(true);
      }
      timer ??= setTimeout(check, quietMs);
    },
    dispose() {
      clearTimeout(timer);
      timer = undefined;
    },
  };
}
