import { type RefObject, type UIEvent, useEffect, useLayoutEffect, useRef, useState } from "react";

/** Rows drawn above and below the visible ones, so a fast scroll shows no gap. */
const OVERSCAN = 12;
/** Assumed before the list has been measured (and where nothing is laid out). */
export const FALLBACK_HEIGHT = 720;

export interface WindowedRows<E extends HTMLElement> {
  /** The scrolling element. */
  ref: RefObject<E | null>;
  onScroll: (e: UIEvent<E>) => void;
  /** The rows to draw: from `first` up to, not including, `last`. */
  first: number;
  last: number;
  /** The height of all rows, for the element they are placed in. */
  total: number;
}

interface Options {
  /** The row the keys move from (-1: none); scrolled into view when it changes. */
  cursor?: number;
  /** A new value (another folder, another search) starts the list at its top. */
  resetKey?: unknown;
}

/**
 * The rows of a long list that are in view (and a margin), for rows of one
 * height placed absolutely: a list of tens of thousands of rows scrolls and
 * mounts as lightly as a small one.
 */
export function useWindowedRows<E extends HTMLElement = HTMLDivElement>(
  count: number,
  rowHeight: number,
  { cursor = -1, resetKey }: Options = {},
): WindowedRows<E> {
  const ref = useRef<E>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(FALLBACK_HEIGHT);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setHeight(el.clientHeight || FALLBACK_HEIGHT));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // Only a change of the key goes back to the top: the refreshes that follow must keep the place.
  useEffect(() => {
    if (ref.current) ref.current.scrollTop = 0;
    setScrollTop(0);
  }, [resetKey]);

  // The row the keys moved to comes into view, scrolled no further than needed.
  useEffect(() => {
    const el = ref.current;
    if (!el || cursor < 0) return;
    const top = cursor * rowHeight;
    const view = el.clientHeight || FALLBACK_HEIGHT;
    const to = top < el.scrollTop ? top : top + rowHeight > el.scrollTop + view ? top + rowHeight - view : el.scrollTop;
    if (to === el.scrollTop) return;
    el.scrollTop = to;
    setScrollTop(to);
  }, [cursor, rowHeight]);

  const first = Math.min(count, Math.max(0, Math.floor(scrollTop / rowHeight) - OVERSCAN));
  const last = Math.min(count, Math.ceil((scrollTop + height) / rowHeight) + OVERSCAN);
  return { ref, onScroll: (e) => setScrollTop(e.currentTarget.scrollTop), first, last, total: count * rowHeight };
}
