import { Loader2, Server as ServerIcon } from "lucide-react";
import { connectToServer } from "../store/workspaceActions";
import { activateKeys, type RowCallbacks, RowMenuButton, RowName } from "./treeRowParts";
import { serverIndent, type TreeRow } from "./treeModel";
import type { TreeDrag } from "./useTreeDrag";

interface Props extends RowCallbacks {
  row: Extract<TreeRow, { kind: "server" }>;
  editing: boolean;
  /** Its connection is being made. */
  busy: boolean;
  drag: TreeDrag;
}

/** A server of the tree: a click connects to it. */
export function ServerRow({ row, editing, busy, drag, onMenu, onRename, onRenameCancel }: Props) {
  const { server, depth } = row;
  // The connect routine reports its own failures.
  const connect = () => void connectToServer(server).catch(() => undefined);
  const classes = ["tree-row", "server-row"];
  if (drag.isDragged("server", server.id)) classes.push("dragging");
  if (busy) classes.push("connecting");
  return (
    <div
      className={classes.join(" ")}
      role="treeitem"
      aria-level={depth + 1}
      aria-busy={busy || undefined}
      tabIndex={0}
      title={`${server.username}@${server.host}:${server.port}`}
      style={{ paddingLeft: serverIndent(depth) }}
      draggable={!editing}
      onDragStart={(e) => drag.startDrag(e, { kind: "server", id: server.id }, `💾 ${server.name}`)}
      onDragEnd={drag.endDrag}
      // A server row is no drop target; keep the drop from reaching the free area behind it.
      onDragOver={(e) => e.stopPropagation()}
      onClick={() => !editing && connect()}
      onKeyDown={activateKeys(editing, connect)}
      onContextMenu={onMenu}
    >
      {busy ? (
        <Loader2 size={15} className="tree-icon tree-spin" aria-hidden />
      ) : (
        <ServerIcon size={15} className={`tree-icon server ${(server.protocol || "ssh").toLowerCase()}`} />
      )}
      <RowName name={server.name} editing={editing} onRename={onRename} onRenameCancel={onRenameCancel} />
      {busy && <span className="tree-status">Connecting...</span>}
      <RowMenuButton name={server.name} onMenu={onMenu} />
    </div>
  );
}
