import { type WheelEvent, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";

/** Which sides of the strip hide tabs. */
export interface StripOverflow {
  left: boolean;
  right: boolean;
}

const none: StripOverflow = { left: false, right: false };

/** The tabs' boxes in the strip's scroll coordinates. */
function tabSpans(strip: HTMLElement): { start: number; end: number }[] {
  const origin = strip.getBoundingClientRect().left - strip.scrollLeft;
  return [...strip.querySelectorAll<HTMLElement>(".ws-tab")].map((tab) => {
    const r = tab.getBoundingClientRect();
    return { start: r.left - origin, end: r.right - origin };
  });
}

/**
 * The strip scrolls sideways without a scrollbar over the titles. Arrows at its
 * ends show while tabs are hidden, each enabled while a tab is hidden on its
 * side and bringing the next one wholly into view; the wheel scrolls it too,
 * and the active tab is kept in view.
 */
export function useTabStripScroll(activeTabId: string | null, tabCount: number, isActive: boolean) {
  const strip = useRef<HTMLDivElement>(null);
  const [overflow, setOverflow] = useState<StripOverflow>(none);

  const measure = useCallback(() => {
    const el = strip.current;
    if (!el) return;
    const left = el.scrollLeft > 1;
    const right = el.scrollLeft + el.clientWidth < el.scrollWidth - 1;
    setOverflow((o) => (o.left === left && o.right === right ? o : { left, right }));
  }, []);

  useEffect(() => {
    if (!isActive || !activeTabId) return;
    const reveal = () => {
      strip.current
        ?.querySelector("[role=tab][aria-selected=true]")
        ?.closest(".ws-tab")
        ?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
      measure();
    };
    reveal();
    // The strip narrows when the buttons beside it widen (as "Opening..." turns back, or the arrows show),
    // which can push the tab out again.
    if (typeof ResizeObserver === "undefined" || !strip.current) return;
    const observer = new ResizeObserver(reveal);
    observer.observe(strip.current);
    return () => observer.disconnect();
  }, [activeTabId, isActive, measure]);

  // A tab opened or closed without a change of the active one still changes what is hidden.
  useLayoutEffect(measure, [tabCount, measure]);

  const onWheel = (e: WheelEvent) => {
    if (strip.current && e.deltaX === 0) strip.current.scrollLeft += e.deltaY;
  };

  /** Brings the nearest tab hidden (even in part) on that side wholly into view. */
  const scrollToward = (side: "left" | "right") => {
    const el = strip.current;
    if (!el) return;
    const shownStart = el.scrollLeft;
    const shownEnd = el.scrollLeft + el.clientWidth;
    const spans = tabSpans(el);
    if (side === "left") {
      const hidden = spans.filter((s) => s.start < shownStart - 1).pop();
      el.scrollLeft = hidden ? hidden.start : 0;
    } else {
      const hidden = spans.find((s) => s.end > shownEnd + 1);
      el.scrollLeft = hidden ? hidden.end - el.clientWidth : el.scrollWidth;
    }
    measure();
  };

  return { strip, overflow, onWheel, onScroll: measure, scrollToward };
}
