import { useEffect, useRef, useState } from "react";
import { useAppStore } from "../store/appStore";

export const SIDEBAR_WIDTH = 320;
export const SIDEBAR_MIN = 280;
export const SIDEBAR_MAX = 600;
export const SIDEBAR_COLLAPSED = 64;
export const AUTO_COLLAPSE_BELOW = 1024;

/**
 * A left sidebar's width and collapsed state: dragged between the bounds,
 * collapsed by a narrow window and expanded again by a wide one unless the
 * user collapsed it. Widths and bounds are those at 100 % and grow with the
 * zoom, as the text inside does, so a zoomed sidebar holds what it held.
 */
export function useSidebarLayout() {
  const zoom = useAppStore((s) => s.preferences.zoomLevel) ?? 1;
  const zoomNow = useRef(zoom);
  zoomNow.current = zoom;
  const [width, setWidth] = useState(SIDEBAR_WIDTH);
  const [collapsed, setCollapsed] = useState(() => window.innerWidth < AUTO_COLLAPSE_BELOW);
  const [resizing, setResizing] = useState(false);
  const current = useRef(collapsed);
  current.current = collapsed;

  // Collapsed by a narrow window rather than by the user: a wide window expands it again.
  const collapsedByWidth = useRef(collapsed);
  const collapseByUser = (value: boolean) => {
    collapsedByWidth.current = false;
    setCollapsed(value);
  };
  useEffect(() => {
    const check = () => {
      if (window.innerWidth < AUTO_COLLAPSE_BELOW) {
        if (!current.current) collapsedByWidth.current = true;
        setCollapsed(true);
      } else if (collapsedByWidth.current) {
        collapsedByWidth.current = false;
        setCollapsed(false);
      }
    };
    check();
    window.addEventListener("resize", check);
    return () => window.removeEventListener("resize", check);
  }, []);

  useEffect(() => {
    if (!resizing) return;
    const onMove = (e: MouseEvent) => {
      const x = e.clientX / zoomNow.current;
      if (x >= SIDEBAR_MIN && x <= SIDEBAR_MAX) setWidth(x);
    };
    const onUp = () => setResizing(false);
    document.body.classList.add("sidebar-resizing");
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
    return () => {
      document.body.classList.remove("sidebar-resizing");
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
    };
  }, [resizing]);

  return {
    width: width * zoom,
    collapsedWidth: SIDEBAR_COLLAPSED * zoom,
    collapsed,
    setCollapsed,
    collapseByUser,
    resizing,
    startResize: () => setResizing(true),
  };
}
