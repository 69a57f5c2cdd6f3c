/** A box of the window in CSS pixels. */
export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** What of the page the toasts keep clear of, measured. */
export interface PageLayout {
  /** The window's size. */
  width: number;
  height: number;
  /** The root font size: the zoom. */
  rem: number;
  /** The lowest bottom of the bars at the top (title bar, tab strip); 0 without. */
  ceiling: number;
  /** The top of the footer at the bottom; the window's height without. */
  floor: number;
  /** The open dialogs and side panels, each kept clear of whole; what is behind them takes no click. */
  dialogs: Box[];
  /** With no dialog open, the controls of the view in use: buttons, fields, a terminal's prompt line. */
  controls: Box[];
  /** The controls kept clear of while there is room elsewhere: the sidebar's. */
  spare: Box[];
}

/** Where the stack goes: its lower right corner's distance from the window's, and the room it has. */
export interface Room {
  right: number;
  bottom: number;
  width: number;
  height: number;
}

/** The stack's room and how many of the newest toasts it shows there. */
export interface Placement {
  room: Room;
  kept: number;
}

/**
 * The stack's heights at a width: each toast's, oldest first, and the gap
 * between two. Measured by the caller, since a narrower toast wraps more.
 */
export type Heights = (width: number) => { toasts: number[]; gap: number };

/** The share of the work area's height the stack may take. */
const SHARE = 0.45;

/** How many of the newest toasts a room of `height` shows, within the stack's cap. */
function holds({ toasts, gap }: ReturnType<Heights>, height: number, cap: number): number {
  let used = -gap;
  let kept = 0;
  for (let i = toasts.length - 1; i >= 0; i--) {
    used += toasts[i] + gap;
    if (used > height || (kept > 0 && used > cap)) break;
    kept++;
  }
  return kept;
}

/** The free stretches of [top, bottom] in the column [left, right], the lowest first. */
function freeStretches(obstacles: Box[], left: number, right: number, top: number, bottom: number, clear: number) {
  const across = obstacles
    .filter((o) => o.left < right + clear && o.right > left - clear && o.bottom > top && o.top < bottom)
    .sort((a, b) => a.top - b.top);
  const stretches: { top: number; bottom: number }[] = [];
  let from = top;
  for (const o of across) {
    if (o.top - clear > from) stretches.push({ top: from, bottom: o.top - clear });
    from = Math.max(from, o.bottom + clear);
  }
  if (bottom > from) stretches.push({ top: from, bottom });
  return stretches.reverse();
}

/**
 * The stack's place: a column below the bars and above the footer, clear of
 * the open dialogs or, with none, of the controls of the view in use, so a
 * toast never buries what the user works with. Tried in order, the first
 * that shows as many toasts as the cap allows wins, else the one that shows
 * the most: at the window's right edge, the usual width (a third of a small
 * window), lowest first, then narrower beside the controls in the way; the
 * same at a dialog's left; at the window's left edge; and, with a dialog
 * open, the band the window's width below it, where a toast keeps to one
 * line in little height. The sidebar's controls give way where nothing else
 * is free; where nothing is free still, the lower right corner with the
 * newest toast alone.
 */
export function placeToasts(page: PageLayout, heights: Heights): Placement {
  const edge = 0.75 * page.rem;
  const clear = 0.25 * page.rem;
  const modal = page.dialogs.length > 0;
  const top = page.ceiling + edge;
  // A dialog's backdrop takes the footer out of reach: the room goes down to the window's bottom.
  const bottom = modal ? page.height - clear : page.floor - edge;
  const cap = SHARE * (bottom - top);
  const usual = Math.min(24 * page.rem, page.width / 3);
  // Narrower, a message would wrap to a word a line.
  const least = Math.min(usual, 11 * page.rem);

  /** The first place that shows as many as wanted, else the one that shows the most; none where nothing fits. */
  const search = (obstacles: Box[]): Placement | null => {
    // Columns as [left, right], in order: at the window's right edge, then at
    // each dialog's left, each at the usual width and then narrower, right of
    // a control in the way; at the left edge; the band of a dialog open.
    const columns: [number, number][] = [];
    for (const right of [page.width - edge, ...page.dialogs.map((d) => d.left - clear)]) {
      const narrower = obstacles
        .map((o) => Math.round(o.right + clear))
        .filter((left) => left > right - usual && left <= right - least);
      for (const left of [Math.max(edge, right - usual), ...[...new Set(narrower)].sort((a, b) => a - b)]) {
        columns.push([left, right]);
      }
    }
    columns.push([edge, edge + usual]);
    if (modal) columns.push([edge, page.width - edge]);
    let best: Placement | null = null;
    for (const [left, right] of columns) {
      const width = right - left;
      if (width < least) continue;
      const sizes = heights(width);
      const wanted = Math.max(1, holds(sizes, Infinity, cap));
      for (const stretch of freeStretches(obstacles, left, right, top, bottom, clear)) {
        const height = stretch.bottom - stretch.top;
        const kept = holds(sizes, height, cap);
        if (kept === 0) continue;
        const placement = {
          room: { right: page.width - right, bottom: page.height - stretch.bottom, width, height },
          kept,
        };
        if (kept >= wanted) return placement;
        if (!best || kept > best.kept) best = placement;
      }
    }
    return best;
  };
  const best = modal
    ? search(page.dialogs)
    : (search([...page.controls, ...page.spare]) ?? search(page.controls));
  return (
    best ?? {
      room: { right: edge, bottom: page.height - bottom, width: usual, height: bottom - top },
      kept: Math.min(1, heights(usual).toasts.length),
    }
  );
}
