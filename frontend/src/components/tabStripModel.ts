/**
 * Where a strip of tabs scrolls to. A strip shows each tab whole or not at
 * all, so it only ever stops where a tab starts: the tab that starts there
 * sits where the first one sits unscrolled.
 *
 * Spans are the tabs' boxes along the strip, in its content's coordinates
 * (scroll position 0 shows [0, width]).
 */
export interface Span {
  start: number;
  end: number;
}

export type Side = "left" | "right";

/** A pixel either way: boxes at fractional zoom land between pixels, and scroll positions are rounded. */
const SLACK = 1;

export function isWhole(span: Span, from: number, width: number): boolean {
  return span.start >= from - SLACK && span.end <= from + width + SLACK;
}

/**
 * The scroll position at which tab `k` sits where the first tab sits
 * unscrolled; whole pixels, as the strip keeps no fraction of one.
 */
function stopAt(spans: readonly Span[], k: number): number {
  return Math.max(0, Math.ceil(spans[k].start - spans[0].start));
}

/**
 * `from` moved to a stop next to it that keeps tab `i` whole (the one before
 * if it can): a strip that changed width since it stopped has its first tab
 * cut, which would leave a gap at its start.
 */
function snapped(spans: readonly Span[], i: number, from: number, width: number): number {
  const next = spans.findIndex((_, k) => stopAt(spans, k) > from + SLACK);
  if (next <= 0 || stopAt(spans, next - 1) >= from - SLACK) return from;
  for (const stop of [stopAt(spans, next - 1), stopAt(spans, next)]) if (isWhole(spans[i], stop, width)) return stop;
  return from;
}

/**
 * The position that shows tab `i` whole, moving as little as it can from
 * `from`: a stop next to it while it is whole there; else, from the left, it
 * becomes the first tab shown; from the right, the last whole one, at the
 * first stop from which it fits.
 */
export function revealFrom(spans: readonly Span[], i: number, from: number, width: number): number {
  const span = spans[i];
  if (!span) return from;
  if (isWhole(span, from, width)) return snapped(spans, i, from, width);
  if (span.start < from) return stopAt(spans, i);
  for (let k = 0; k < i; k++) {
    if (span.end - stopAt(spans, k) <= width + SLACK) return stopAt(spans, k);
  }
  return stopAt(spans, i);
}

/** The position that brings the nearest tab hidden on that side into view. */
export function stepFrom(spans: readonly Span[], side: Side, from: number, width: number): number {
  const hidden =
    side === "left"
      ? spans.map((s) => s.start < from - SLACK).lastIndexOf(true)
      : spans.findIndex((s) => s.end > from + width + SLACK);
  return hidden < 0 ? from : revealFrom(spans, hidden, from, width);
}

/** The sides on which tabs lie hidden at `from`. */
export function hiddenSides(spans: readonly Span[], from: number, width: number): Record<Side, boolean> {
  return {
    left: spans.some((s) => s.start < from - SLACK),
    right: spans.some((s) => s.end > from + width + SLACK),
  };
}

/**
 * Room to add past the content's end (`contentEnd`, the scroll width without
 * it) so that the stop showing the last tab can be scrolled to; without it the
 * strip would stop short there, its first tab cut.
 */
export function tailRoom(spans: readonly Span[], width: number, contentEnd: number): number {
  if (!spans.length || contentEnd <= width + SLACK) return 0;
  const last = revealFrom(spans, spans.length - 1, 0, width);
  return Math.max(0, Math.ceil(last + width - contentEnd));
}
