import { ChevronDown, ChevronRight, Folder as FolderIcon, FolderOpen } from "lucide-react";
import { useAppStore } from "../store/appStore";
import { activateKeys, type RowCallbacks, RowMenuButton, RowName } from "./treeRowParts";
import { folderIndent, type TreeRow } from "./treeModel";
import type { TreeDrag } from "./useTreeDrag";

interface Props extends RowCallbacks {
  row: Extract<TreeRow, { kind: "folder" }>;
  editing: boolean;
  drag: TreeDrag;
}

/** A folder of the tree: a click opens or closes it, and rows dragged onto it move into it. */
export function FolderRow({ row, editing, drag, onMenu, onRename, onRenameCancel }: Props) {
  const { folder, depth, hasChildren, expanded } = row;
  const toggle = () => useAppStore.getState().toggleFolderExpanded(folder.id);
  const classes = ["tree-row", "folder-row"];
  if (drag.isDragged("folder", folder.id)) classes.push("dragging");
  if (drag.isDropTarget(folder.id)) classes.push("drop-target");
  return (
    <div
      className={classes.join(" ")}
      role="treeitem"
      aria-level={depth + 1}
      aria-expanded={hasChildren ? expanded : undefined}
      tabIndex={0}
      style={{ paddingLeft: folderIndent(depth) }}
      draggable={!editing}
      onDragStart={(e) => drag.startDrag(e, { kind: "folder", id: folder.id }, `🏢 ${folder.name}`)}
      onDragEnd={drag.endDrag}
      onDragOver={(e) => drag.folderDragOver(e, folder)}
      onDragLeave={() => drag.folderDragLeave(folder)}
      onDrop={(e) => drag.folderDrop(e, folder)}
      onClick={() => !editing && toggle()}
      onKeyDown={activateKeys(editing, toggle)}
      onContextMenu={onMenu}
    >
      <span className="tree-chevron">{hasChildren && (expanded ? <ChevronDown size={14} /> : <ChevronRight size={14} />)}</span>
      {expanded && hasChildren ? <FolderOpen size={15} className="tree-icon folder" /> : <FolderIcon size={15} className="tree-icon folder" />}
      <RowName name={folder.name} editing={editing} onRename={onRename} onRenameCancel={onRenameCancel} />
      <RowMenuButton name={folder.name} onMenu={onMenu} />
    </div>
  );
}
