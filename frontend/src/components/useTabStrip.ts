import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { hiddenSides, isWhole, revealFrom, type Side, type Span, stepFrom, tailRoom } from "./tabStripModel";

const none: Record<Side, boolean> = { left: false, right: false };

/** Wheel travel, in pixels, that moves the strip by one tab. */
const WHEEL_STEP = 40;

/** The tabs: the list's children that take room. */
function tabsOf(list: HTMLElement): HTMLElement[] {
  return [...list.children].filter((c): c is HTMLElement => c instanceof HTMLElement && c.getClientRects().length > 0);
}

/** The tabs' boxes along the list, in its content's coordinates. */
function spansOf(list: HTMLElement, tabs: HTMLElement[]): Span[] {
  const origin = list.getBoundingClientRect().left + list.clientLeft - list.scrollLeft;
  return tabs.map((tab) => {
    const r = tab.getBoundingClientRect();
    return { start: r.left - origin, end: r.right - origin };
  });
}

function isSelected(tab: HTMLElement): boolean {
  return tab.matches("[aria-selected=true]") || tab.querySelector("[aria-selected=true]") !== null;
}

/**
 * A list of tabs that scrolls sideways by whole tabs. A tab not wholly in
 * view is hidden (`data-strip-hidden`), so nothing of it shows or takes a
 * click; the selected tab is brought into view whenever it changes or the
 * strip or a tab changes size; the wheel and `step` move it one tab at a time;
 * `hidden` says on which sides tabs lie hidden, for the arrows.
 */
export function useTabStrip() {
  const list = useRef<HTMLDivElement>(null);
  const [hidden, setHidden] = useState(none);

  const update = useCallback((reveal: boolean, to?: (spans: Span[], from: number, width: number) => number) => {
    const el = list.current;
    if (!el?.clientWidth) return;
    // Its width to the fraction of a pixel (the tabs' boxes have fractions at most zooms); it has no scrollbar.
    const width = el.getBoundingClientRect().width - 2 * el.clientLeft;
    const tabs = tabsOf(el);
    const spans = spansOf(el, tabs);
    const end = spans.length ? spans[spans.length - 1].end + (parseFloat(getComputedStyle(el).paddingRight) || 0) : 0;
    const tail = tailRoom(spans, width, end);
    if (el.style.getPropertyValue("--tab-strip-tail") !== `${tail}px`) {
      el.style.setProperty("--tab-strip-tail", `${tail}px`);
      el.toggleAttribute("data-tail", tail > 0);
      // Laid out with the new room before scrolling into it; else the scroll stops short of it.
      void el.scrollWidth;
    }
    const selected = tabs.findIndex(isSelected);
    if (to) el.scrollLeft = to(spans, el.scrollLeft, width);
    else if (reveal && selected >= 0) el.scrollLeft = revealFrom(spans, selected, el.scrollLeft, width);
    const from = el.scrollLeft;
    tabs.forEach((tab, i) => tab.toggleAttribute("data-strip-hidden", !isWhole(spans[i], from, width)));
    const sides = hiddenSides(spans, from, width);
    setHidden((h) => (h.left === sides.left && h.right === sides.right ? h : sides));
  }, []);

  const step = useCallback(
    (side: Side) => update(false, (spans, from, width) => stepFrom(spans, side, from, width)),
    [update],
  );

  useLayoutEffect(() => {
    const el = list.current;
    if (!el) return;
    update(true);
    const onScroll = () => update(false);
    let travel = 0;
    const onWheel = (e: WheelEvent) => {
      if (el.scrollWidth <= el.clientWidth + 1) return;
      e.preventDefault();
      const delta = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
      travel += e.deltaMode === WheelEvent.DOM_DELTA_PIXEL ? delta : Math.sign(delta) * WHEEL_STEP;
      if (Math.abs(travel) < WHEEL_STEP) return;
      step(travel > 0 ? "right" : "left");
      travel = 0;
    };
    el.addEventListener("scroll", onScroll);
    el.addEventListener("wheel", onWheel, { passive: false });
    const sizes = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => update(true));
    const watchSizes = () => {
      if (!sizes) return;
      sizes.disconnect();
      sizes.observe(el);
      for (const tab of el.children) sizes.observe(tab);
    };
    // A new selection, a tab added or gone, and any change of size (the window, the
    // zoom, a label, the buttons beside the strip) can leave the selected tab hidden.
    const selection = new MutationObserver(() => {
      watchSizes();
      update(true);
    });
    selection.observe(el, { childList: true, subtree: true, attributes: true, attributeFilter: ["aria-selected"] });
    watchSizes();
    return () => {
      el.removeEventListener("scroll", onScroll);
      el.removeEventListener("wheel", onWheel);
      selection.disconnect();
      sizes?.disconnect();
    };
  }, [update, step]);

  return { list, hidden, step };
}
