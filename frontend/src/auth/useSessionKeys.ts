import { useShortcut } from "../components/keymap";
import { useAppStore } from "../store/appStore";

interface Options {
  /** Opens the logout confirmation; the dialog itself handles Escape and Enter. */
  openLogout: () => void;
}

/** Ctrl/Cmd+L locks at once; Ctrl/Cmd+Shift+L asks to log out. */
export function useSessionKeys({ openLogout }: Options) {
  useShortcut("lock", () => useAppStore.getState().setLocked(true));
  useShortcut("logout", () => openLogout());
}
