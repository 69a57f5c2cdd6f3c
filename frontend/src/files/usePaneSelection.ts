import { useEffect, useMemo, useState } from "react";
import type { FileEntry } from "../api/types";
import type { ListingFailure } from "./listings";
import { type SortOrder, sortEntries } from "./model";

const noEntries: FileEntry[] = [];

/**
 * A pane's rows in their sort order and the ones chosen among them, by name,
 * with the cursor the arrow keys move from. A new folder clears both.
 */
export function usePaneSelection(path: string, files: FileEntry[], failure: ListingFailure | null) {
  const [order, setOrder] = useState<SortOrder>("name-asc");
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  // The row the arrow keys move from: the last one clicked or moved to.
  const [cursor, setCursor] = useState<string | null>(null);

  // A listing that failed leaves no entries to show or act on: the error takes their place.
  const sorted = useMemo(() => sortEntries(failure ? noEntries : files, order), [failure, files, order]);
  const chosen = useMemo(() => sorted.filter((e) => selected.has(e.name)), [sorted, selected]);
  const single = chosen.length === 1 ? chosen[0] : null;
  const total = sorted.length;
  const allSelected = total > 0 && chosen.length === total;
  const cursorIndex = cursor === null ? -1 : sorted.findIndex((e) => e.name === cursor);

  // A selection names entries of the listing it was made in.
  useEffect(() => {
    setSelected(new Set());
    setCursor(null);
  }, [path]);

  const clear = () => setSelected(new Set());
  const pick = (entry: FileEntry) => {
    setCursor(entry.name);
    setSelected(new Set([entry.name]));
  };
  const toggle = (entry: FileEntry) => {
    setCursor(entry.name);
    setSelected((s) => {
      const next = new Set(s);
      if (!next.delete(entry.name)) next.add(entry.name);
      return next;
    });
  };
  const toggleAll = () => setSelected(allSelected ? new Set() : new Set(sorted.map((e) => e.name)));
  /** Selects the row `step` below the cursor (above when negative): the first or last when none is chosen. */
  const move = (step: 1 | -1) => {
    if (total === 0) return;
    const from = cursorIndex >= 0 ? cursorIndex : sorted.findIndex((x) => selected.has(x.name));
    const next = from < 0 ? (step > 0 ? 0 : total - 1) : Math.min(total - 1, Math.max(0, from + step));
    pick(sorted[next]);
  };

  return { order, setOrder, sorted, selected, chosen, single, allSelected, cursorIndex, clear, pick, toggle, toggleAll, move };
}
