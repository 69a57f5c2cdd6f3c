import { type CSSProperties, useLayoutEffect, useRef, useState } from "react";
import { FALLBACK_HEIGHT } from "../components/useWindowedRows";

/** Items per block: the unit drawn or left out, and measured. */
export const BLOCK_SIZE = 50;
/** Drawn above and below the view, so a fast scroll shows no gap. */
const OVERSCAN_PX = 300;

interface Measured {
  /** The items the block held when measured: a block still filling up is measured again. */
  items: number;
  px: number;
}

export interface WindowedBlocks {
  /** For the list whose children are the items, from `first` up to, not including, `last`. */
  listRef: (list: HTMLElement | null) => void;
  first: number;
  last: number;
  /** For the list: the space of the items left out above and below. */
  style: CSSProperties;
}

/**
 * The items of a long list of rows of any height (wrapped text) that are in
 * view, for a list placed in the nearest ancestor matching `scrollerSelector`
 * (which may hold other things above it). Items go in or out of the page by blocks; a block out of view keeps
 * its measured height, or an estimate from the blocks measured so far until
 * it is first drawn. When measuring changes heights above the view, the
 * scroll moves by as much, so what is seen stays in place.
 *
 * The items must stack without collapsing margins (a bottom margin only).
 * `resetKey` names the list's content: a new one (another filter) measures
 * afresh; items only appended keep the measured blocks.
 */
export function useWindowedBlocks(
  scrollerSelector: string,
  count: number,
  estimatePx: number,
  resetKey: unknown,
): WindowedBlocks {
  const [list, listRef] = useState<HTMLElement | null>(null);
  const scroller = list?.closest<HTMLElement>(scrollerSelector) ?? null;
  const measured = useRef(new Map<number, Measured>());
  const seen = useRef({ resetKey, count, width: -1 });
  // The block at the view's top and how far into it the view starts: kept in place when heights change.
  const anchor = useRef({ block: 0, into: 0, scrollTop: 0 });
  const listTop = useRef(0);
  const [view, setView] = useState({ top: 0, height: FALLBACK_HEIGHT });
  const [, setVersion] = useState(0);

  if (seen.current.resetKey !== resetKey || count < seen.current.count) measured.current.clear();
  seen.current.resetKey = resetKey;
  seen.current.count = count;

  const blocks = Math.ceil(count / BLOCK_SIZE);
  const offsets = blockOffsets(measured.current, count, estimatePx);
  const total = offsets[blocks];

  const y = view.top - listTop.current;
  const first = blocks === 0 ? 0 : Math.min(blockAt(offsets, y - OVERSCAN_PX), blocks - 1);
  const last = blocks === 0 ? 0 : Math.max(first + 1, blockAt(offsets, y + view.height + OVERSCAN_PX) + 1);

  useLayoutEffect(() => {
    const el = scroller;
    if (!el) return;
    const read = () => {
      // Wrapping depends on the width: every height measured at another width is stale.
      if (el.clientWidth !== seen.current.width) {
        if (seen.current.width !== -1) measured.current.clear();
        seen.current.width = el.clientWidth;
      }
      anchor.current = anchorAt(blockOffsets(measured.current, seen.current.count, estimatePx), el.scrollTop, listTop.current);
      setView({ top: el.scrollTop, height: el.clientHeight || FALLBACK_HEIGHT });
    };
    read();
    el.addEventListener("scroll", read, { passive: true });
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(read);
    observer?.observe(el);
    return () => {
      el.removeEventListener("scroll", read);
      observer?.disconnect();
    };
  }, [scroller, estimatePx]);

  // After each drawing: measure the drawn blocks; when a height changed, keep the anchor where it was seen.
  useLayoutEffect(() => {
    const el = scroller;
    if (!el || !list) return;
    // Where the list starts in the scrolled content (below the tools above it); nothing to read unlaid out.
    if (el.clientHeight > 0) listTop.current = list.getBoundingClientRect().top - el.getBoundingClientRect().top + el.scrollTop;
    // A scroll not yet announced by its event: the anchor is taken where it went, as the event would.
    if (anchor.current.scrollTop !== el.scrollTop)
      anchor.current = anchorAt(blockOffsets(measured.current, count, estimatePx), el.scrollTop, listTop.current);
    let changed = false;
    for (let b = first; b < last; b++) {
      const from = (b - first) * BLOCK_SIZE;
      const items = Math.min(BLOCK_SIZE, count - b * BLOCK_SIZE);
      const head = list.children[from];
      const tail = list.children[from + items - 1];
      if (!head || !tail) continue;
      const px = tail.getBoundingClientRect().bottom + parseFloat(getComputedStyle(tail).marginBottom || "0") - head.getBoundingClientRect().top;
      // Nothing laid out (hidden, or no layout at all): the estimate stays.
      if (!(px > 0)) continue;
      const old = measured.current.get(b);
      if (old && old.items === items && Math.abs(old.px - px) < 0.5) continue;
      measured.current.set(b, { items, px });
      changed = true;
    }
    if (!changed) return;
    const offs = blockOffsets(measured.current, count, estimatePx);
    const { block, into } = anchor.current;
    if (block < offs.length - 1) {
      const to = Math.max(0, listTop.current + offs[block] + into);
      if (Math.abs(to - el.scrollTop) >= 1) el.scrollTop = to;
      anchor.current.scrollTop = el.scrollTop;
    }
    setView({ top: el.scrollTop, height: el.clientHeight || FALLBACK_HEIGHT });
    setVersion((v) => v + 1);
  });

  return {
    listRef,
    first: first * BLOCK_SIZE,
    last: Math.min(count, last * BLOCK_SIZE),
    style: { paddingTop: offsets[first] ?? 0, paddingBottom: total - (offsets[last] ?? total) },
  };
}

/** Where each block starts, and the whole height last; a block not measured is estimated. */
function blockOffsets(measured: Map<number, Measured>, count: number, estimatePx: number): number[] {
  const blocks = Math.ceil(count / BLOCK_SIZE);
  let px = 0;
  let items = 0;
  for (const m of measured.values()) {
    px += m.px;
    items += m.items;
  }
  const perItem = items > 0 ? px / items : estimatePx;
  const offsets = new Array<number>(blocks + 1);
  offsets[0] = 0;
  for (let b = 0; b < blocks; b++) {
    const n = Math.min(BLOCK_SIZE, count - b * BLOCK_SIZE);
    const m = measured.get(b);
    offsets[b + 1] = offsets[b] + (m && m.items === n ? m.px : n * perItem);
  }
  return offsets;
}

/** The block at the view's top, and how far into it the view starts. */
function anchorAt(offsets: number[], scrollTop: number, listTop: number) {
  const at = scrollTop - listTop;
  const block = Math.min(blockAt(offsets, at), Math.max(0, offsets.length - 2));
  return { block, into: at - offsets[block], scrollTop };
}

/** The block at height `y` of the list (the first or last one beyond its ends). */
function blockAt(offsets: number[], y: number): number {
  let lo = 0;
  let hi = offsets.length - 2;
  if (hi < 0) return 0;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (offsets[mid] <= y) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}
