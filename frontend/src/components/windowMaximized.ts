import { useSyncExternalStore } from "react";
import { isWindowMaximized, onWindowResized } from "../api/shell";

// One subscription to the window's resize event, shared by everything that
// shows the maximised state; it lives while anyone is listening.
let maximized = false;
const listeners = new Set<() => void>();
let unlisten: Promise<() => void> | null = null;

function refresh() {
  isWindowMaximized()
    .then((m) => {
      if (m === maximized) return;
      maximized = m;
      listeners.forEach((l) => l());
    })
    .catch(() => undefined);
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  if (!unlisten) {
    unlisten = onWindowResized(refresh);
    unlisten.catch(() => undefined);
    refresh();
  }
  return () => {
    listeners.delete(listener);
    if (listeners.size > 0 || !unlisten) return;
    const pending = unlisten;
    unlisten = null;
    pending.then((off) => off()).catch(() => undefined);
  };
}

const stayIdle = () => () => undefined;

/** Whether the window is maximised; asks the shell only while `enabled`. */
export function useWindowMaximized(enabled = true): boolean {
  return useSyncExternalStore(enabled ? subscribe : stayIdle, () => maximized);
}
