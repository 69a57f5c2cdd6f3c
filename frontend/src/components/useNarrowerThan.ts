import { type RefObject, useEffect, useState } from "react";
import { useAppStore } from "../store/appStore";

/**
 * Whether the element is narrower than `rem` root ems. Measured in rem so a bar
 * gives way at the same point at every zoom: its contents grow with the root font.
 */
export function useNarrowerThan(ref: RefObject<HTMLElement | null>, rem: number): boolean {
  const zoom = useAppStore((s) => s.preferences.zoomLevel) ?? 1;
  const [narrow, setNarrow] = useState(false);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    // The root font is 16 px times the zoom (set by the app's zoom effect, which runs after this one).
    const check = () => setNarrow(el.getBoundingClientRect().width < rem * 16 * zoom);
    check();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(check);
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref, rem, zoom]);
  return narrow;
}
