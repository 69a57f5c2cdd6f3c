import { useEffect } from "react";
import { applyTheme } from "../lib/accent";
import { clampZoom, zoomIn, zoomOut } from "../lib/zoom";
import { useAppStore } from "../store/appStore";
import { useShortcut } from "../components/keymap";
import { useWindowMaximized } from "../components/windowMaximized";
import { keys, writeText } from "../store/storage";

/** Theme class and accent variables follow the store. */
export function useThemeAndAccent() {
  const theme = useAppStore((s) => s.theme);
  const accent = useAppStore((s) => s.preferences.accentColor);
  useEffect(() => applyTheme(theme, accent), [theme, accent]);
}

/** The effective zoom is the preference: it scales the root font and is remembered. */
export function useZoom() {
  const zoom = useAppStore((s) => s.preferences.zoomLevel) ?? 1;
  useEffect(() => {
    document.documentElement.style.fontSize = `${16 * zoom}px`;
    writeText(keys.zoomLevel, String(zoom));
  }, [zoom]);
}

export function setZoom(zoom: number) {
  const value = clampZoom(zoom);
  const { setZoomLevel, setPreferences } = useAppStore.getState();
  setZoomLevel(value);
  setPreferences({ zoomLevel: value });
}

const currentZoom = () => useAppStore.getState().preferences.zoomLevel ?? 1;

/** Ctrl/Cmd with + or = zooms in, with - zooms out, with 0 resets. */
export function useZoomKeys() {
  useShortcut("zoomIn", () => setZoom(zoomIn(currentZoom())));
  useShortcut("zoomOut", () => setZoom(zoomOut(currentZoom())));
  useShortcut("zoomReset", () => setZoom(1));
}

/** Keys of the main view: Ctrl/Cmd+Shift+T flips the theme, Ctrl/Cmd+` moves to the next app. */
export function useMainViewKeys() {
  useShortcut("toggleTheme", () => useAppStore.getState().toggleTheme());
  useShortcut("nextApp", () => useAppStore.getState().cycleApp());
}

const mediaClasses: [string, string, boolean][] = [
  ["reduced-transparency", "(prefers-reduced-transparency: reduce)", true],
  ["reduced-motion", "(prefers-reduced-motion: reduce)", true],
  ["high-contrast", "(prefers-contrast: more)", false],
];

/** Root classes for the system's accessibility settings and, once the shell is there, the window's maximised state. */
export function usePageClasses(shellPresent: boolean) {
  useEffect(() => {
    const root = document.documentElement;
    const cleanups: (() => void)[] = [];
    for (const [cls, query, fallback] of mediaClasses) {
      const mq = typeof window.matchMedia === "function" ? window.matchMedia(query) : null;
      // A query the engine does not know parses as "not all" and never matches: the system cannot be asked.
      if (!mq || mq.media === "not all") {
        root.classList.toggle(cls, fallback);
        continue;
      }
      const update = () => root.classList.toggle(cls, mq.matches);
      update();
      mq.addEventListener("change", update);
      cleanups.push(() => mq.removeEventListener("change", update));
    }
    return () => cleanups.forEach((c) => c());
  }, []);

  const maximized = useWindowMaximized(shellPresent);
  useEffect(() => {
    if (!shellPresent) return;
    document.documentElement.classList.toggle("is-maximized", maximized);
    document.documentElement.classList.toggle("is-rounded", !maximized);
  }, [shellPresent, maximized]);
}
