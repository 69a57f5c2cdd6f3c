import { type DragEvent, useState } from "react";
import type { Folder } from "../api/types";
import { setDragLabel } from "./dragLabel";
import { moveItem } from "./serverActions";
import { canDropOnFolder, type DragItem } from "./treeModel";

/**
 * Moving rows of the tree by dragging: onto a folder that may hold the row,
 * or onto the free area, which moves it to the root. `onStart` runs as a drag begins.
 */
export function useTreeDrag(folders: Folder[], onStart: () => void) {
  const [drag, setDrag] = useState<DragItem | null>(null);
  const [dropTarget, setDropTarget] = useState<string | null>(null);

  const endDrag = () => {
    setDrag(null);
    setDropTarget(null);
  };

  const moveTo = (item: DragItem, folderId: string | null) => {
    endDrag();
    return moveItem(item, folderId);
  };

  return {
    /** Over the free area: the whole tree is the target. */
    overRoot: drag !== null && dropTarget === null,
    isDragged: (kind: DragItem["kind"], id: string) => drag?.kind === kind && drag.id === id,
    isDropTarget: (folderId: string) => dropTarget === folderId,
    endDrag,

    startDrag: (e: DragEvent, item: DragItem, label: string) => {
      e.stopPropagation();
      if (e.dataTransfer) {
        e.dataTransfer.effectAllowed = "move";
        e.dataTransfer.setData("text/plain", item.id);
      }
      setDragLabel(e, label);
      onStart();
      setDrag(item);
    },

    folderDragOver: (e: DragEvent, folder: Folder) => {
      e.stopPropagation();
      if (!drag) return;
      if (!canDropOnFolder(folders, drag, folder.id)) {
        if (e.dataTransfer) e.dataTransfer.dropEffect = "none";
        setDropTarget(null);
        return;
      }
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = "move";
      setDropTarget(folder.id);
    },

    folderDragLeave: (folder: Folder) => setDropTarget((t) => (t === folder.id ? null : t)),

    folderDrop: (e: DragEvent, folder: Folder) => {
      e.preventDefault();
      e.stopPropagation();
      if (!drag || !canDropOnFolder(folders, drag, folder.id)) {
        endDrag();
        return;
      }
      void moveTo(drag, folder.id);
    },

    rootDragOver: (e: DragEvent) => {
      if (!drag) return;
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = "move";
      setDropTarget(null);
    },

    rootDrop: (e: DragEvent) => {
      e.preventDefault();
      if (!drag) return;
      void moveTo(drag, null);
    },
  };
}

export type TreeDrag = ReturnType<typeof useTreeDrag>;
