import type { Box } from "./toastRoom";

type Boxes = () => Box[];

const sources = new Set<Boxes>();
const listeners = new Set<() => void>();

/**
 * What the toasts keep clear of besides the page's controls: places drawn
 * without an element, such as a terminal's prompt line on its canvas.
 * Returns what removes the source.
 */
export function keepClear(boxes: Boxes): () => void {
  sources.add(boxes);
  return () => void sources.delete(boxes);
}

/** The boxes of every source, as they are now. */
export const keptClear = (): Box[] => [...sources].flatMap((boxes) => boxes());

/** Tells the toasts that a kept box moved. */
export function keptClearMoved(): void {
  for (const listener of listeners) listener();
}

/** Calls `listener` on each move of a kept box; returns what stops it. */
export function onKeptClearMoved(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}
