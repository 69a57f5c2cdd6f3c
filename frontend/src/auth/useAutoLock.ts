import { useEffect } from "react";
import { useAppStore } from "../store/appStore";

const activityEvents = ["mousedown", "mousemove", "keydown", "scroll", "touchstart"] as const;
// setTimeout fires at once for delays beyond this, which would spin the check.
const maxDelay = 2 ** 31 - 1;

/**
 * Locks the application after the preferred number of minutes without input.
 * Watches only while logged in and unlocked, so each unlock starts a fresh period.
 */
export function useAutoLock() {
  const enabled = useAppStore((s) => s.preferences.autoLockEnabled);
  const minutes = useAppStore((s) => s.preferences.autoLockTimeout);
  const active = useAppStore((s) => s.isAuthenticated && !s.isLocked);

  useEffect(() => {
    if (!enabled || !active) return;
    // A stored timeout that is not a positive number falls back to the default.
    const timeoutMs = (Number.isFinite(minutes) && minutes > 0 ? minutes : 15) * 60_000;
    let last = Date.now();
    let timer: ReturnType<typeof setTimeout>;

    const arm = (delay: number) => {
      timer = setTimeout(check, Math.min(Math.max(delay, 0), maxDelay));
    };
    const check = () => {
      const idle = Date.now() - last;
      if (idle >= timeoutMs) useAppStore.getState().setLocked(true);
      else arm(timeoutMs - idle);
    };
    // Only the time is noted: the pending timer re-arms itself for the rest of the
    // period, which keeps a stream of mouse moves from churning timers.
    const onActivity = () => {
      last = Date.now();
    };

    arm(timeoutMs);
    // Capture so scrolls inside panes count too; they do not bubble to the window.
    const options = { capture: true, passive: true };
    for (const name of activityEvents) window.addEventListener(name, onActivity, options);
    return () => {
      clearTimeout(timer);
      for (const name of activityEvents) window.removeEventListener(name, onActivity, options);
    };
  }, [enabled, minutes, active]);
}
