import { useAppStore } from "./appStore";

let last = 0;

/**
 * Prefix + milliseconds, as saved documents and session ids expect. Two ids made
 * in the same millisecond take the next free millisecond instead, and an id that
 * a workspace or tab already holds (restored ones keep their old ids) is skipped.
 */
export function newId(prefix: string): string {
  const taken = new Set<string>();
  for (const w of useAppStore.getState().workspaces) {
    taken.add(w.id);
    for (const t of w.tabs) taken.add(t.id);
  }
  let ms = Math.max(Date.now(), last + 1);
  while (taken.has(prefix + ms)) ms++;
  last = ms;
  return prefix + ms;
}
