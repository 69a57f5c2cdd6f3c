/** How far the pointer may travel between press and release and still count as a click. */
const CLICK_SLOP_PX = 3;

export interface Point {
  x: number;
  y: number;
}

/**
 * A link opens on a click only: a press and release in one place with nothing
 * selected. A drag across a link selects its text instead.
 */
export function isLinkClick(down: Point | null, up: Point, hasSelection: boolean): boolean {
  if (hasSelection || !down) return false;
  return Math.abs(up.x - down.x) <= CLICK_SLOP_PX && Math.abs(up.y - down.y) <= CLICK_SLOP_PX;
}

/** Ctrl+Shift+C copies in a terminal, where Ctrl+C belongs to the shell. */
export function isCopyKey(e: KeyboardEvent): boolean {
  if (e.type !== "keydown" || !e.ctrlKey || !e.shiftKey || e.altKey || e.metaKey) return false;
  return e.key === "C" || e.key === "c" || e.code === "KeyC";
}
