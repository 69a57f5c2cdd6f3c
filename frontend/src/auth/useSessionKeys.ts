import { useEffect, useEffectEvent } from "react";
import { useAppStore } from "../store/appStore";

interface Options {
  /** Opens the logout confirmation; the dialog itself handles Escape and Enter. */
  openLogout: () => void;
  /** Extra switch for the caller; the keys are in any case ignored while logged out or locked. */
  enabled?: boolean;
}

/** Ctrl/Cmd+L locks at once; Ctrl/Cmd+Shift+L asks to log out. */
export function useSessionKeys({ openLogout, enabled = true }: Options) {
  const onKey = useEffectEvent((e: KeyboardEvent) => {
    if (!enabled || !(e.ctrlKey || e.metaKey) || e.altKey || e.key.toLowerCase() !== "l") return;
    const { isAuthenticated, isLocked, setLocked } = useAppStore.getState();
    if (!isAuthenticated || isLocked) return;
    e.preventDefault();
    if (e.shiftKey) openLogout();
    else setLocked(true);
  });

  useEffect(() => {
    const handler = (e: KeyboardEvent) => onKey(e);
    window.addEventListener("keydown", handler);
    return () => window.removeEventListener("keydown", handler);
  }, []);
}
