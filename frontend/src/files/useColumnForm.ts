import { type RefObject, useEffect, useState } from "react";
import { useAppStore } from "../store/appStore";
import { type ColumnForm, columnForm } from "./columns";

/** The inner width of the element at `ref`, followed as it changes; null until measured. */
export function useElementWidth(ref: RefObject<HTMLElement | null>, mounted: unknown = true): number | null {
  const [width, setWidth] = useState<number | null>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setWidth(el.clientWidth));
    observer.observe(el);
    return () => observer.disconnect();
    // `mounted` names the state that puts a new element at `ref`.
  }, [ref, mounted]);
  return width;
}

/** The root font size in px: the zoom grows the rem, not the boxes measured in px. */
export function useRem(): number {
  return 16 * (useAppStore((s) => s.preferences.zoomLevel) ?? 1);
}

/**
 * The form of the size and date columns for the pane at `ref`, from its
 * width in rem, so a zoom shortens them too. The full form until measured.
 */
export function useColumnForm(ref: RefObject<HTMLElement | null>): ColumnForm {
  const rem = useRem();
  const width = useElementWidth(ref);
  return width === null ? "full" : columnForm(width / rem);
}
