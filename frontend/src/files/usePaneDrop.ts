import { type DragEvent, type RefObject, useState } from "react";
import type { FileEntry } from "../api/types";
import type { Side } from "./useFileManager";

/** The drag's data type: which pane a dragged row comes from. */
export const DRAG_TYPE = "application/x-orvane-file";

/** The row being dragged, shared by both panes of a tab. */
export type DraggedRow = { side: Side; entry: FileEntry } | null;

/**
 * A pane as the place a row from the other pane is dropped to be transferred,
 * and its rows as the ones dragged there.
 */
export function usePaneDrop(
  side: Side,
  pane: RefObject<HTMLElement | null>,
  dragged: DraggedRow,
  setDragged: (d: DraggedRow) => void,
  transfer: (from: Side, entries: FileEntry[]) => void,
) {
  const [dropping, setDropping] = useState(false);
  const accepts = dragged !== null && dragged.side !== side;

  const handlers = {
    onDragOver: (e: DragEvent) => {
      if (!accepts) return;
      e.preventDefault();
      setDropping(true);
    },
    onDragEnter: (e: DragEvent) => {
      if (accepts) e.preventDefault();
    },
    onDragLeave: (e: DragEvent) => {
      if (!pane.current?.contains(e.relatedTarget as Node | null)) setDropping(false);
    },
    onDrop: (e: DragEvent) => {
      e.preventDefault();
      setDropping(false);
      if (!accepts || !dragged) return;
      setDragged(null);
      transfer(dragged.side, [dragged.entry]);
    },
  };
  const startDrag = (entry: FileEntry, e: DragEvent) => {
    e.dataTransfer?.setData(DRAG_TYPE, entry.name);
    if (e.dataTransfer) e.dataTransfer.effectAllowed = "copy";
    setDragged({ side, entry });
  };

  return { over: dropping && accepts, handlers, startDrag };
}
