import { useEffect, useRef, useState } from "react";

export const SIDEBAR_WIDTH = 320;
export const SIDEBAR_MIN = 280;
export const SIDEBAR_MAX = 600;
export const SIDEBAR_COLLAPSED = 64;
export const AUTO_COLLAPSE_BELOW = 1024;

/**
 * A left sidebar's width and collapsed state: dragged between the bounds,
 * collapsed by a narrow window and expanded again by a wide one unless the
 * user collapsed it.
 */
export function useSidebarLayout() {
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
      if (e.clientX >= SIDEBAR_MIN && e.clientX <= SIDEBAR_MAX) setWidth(e.clientX);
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

  return { width, collapsed, setCollapsed, collapseByUser, resizing, startResize: () => setResizing(true) };
}
