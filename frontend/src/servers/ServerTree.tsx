import { type MouseEvent as ReactMouseEvent, type RefObject, useCallback, useMemo, useState } from "react";
import type { Folder, Server } from "../api/types";
import { ContextMenu } from "../components/ContextMenu";
import { Loading } from "../components/Loading";
import { useAppStore } from "../store/appStore";
import { FolderDialog } from "./FolderDialog";
import { FolderRow } from "./FolderRow";
import { ServerForm } from "./ServerForm";
import { ServerInfoDialog } from "./ServerInfoDialog";
import { ServerRow } from "./ServerRow";
import { createSubfolder, itemOf, renameItem, type TreeTarget } from "./serverActions";
import { TreeHeader } from "./TreeHeader";
import { treeMenuEntries } from "./treeMenu";
import { buildTreeRows, type DragItem, isSearching } from "./treeModel";
import { useTreeDrag } from "./useTreeDrag";
import "./servers.css";

interface MenuState {
  x: number;
  y: number;
  target: TreeTarget;
}
type FormState = { server?: Server; folderId?: string | null };

interface Props {
  /** The search box, for the sidebar's Ctrl/Cmd+K. */
  searchRef?: RefObject<HTMLInputElement | null>;
}

export function ServerTree({ searchRef }: Props) {
  const servers = useAppStore((s) => s.servers);
  const folders = useAppStore((s) => s.folders);
  const expandedFolders = useAppStore((s) => s.expandedFolders);
  const loading = useAppStore((s) => s.serversLoading);
  const connecting = useAppStore((s) => s.connectingServers);
  const [query, setQuery] = useState("");
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [renaming, setRenaming] = useState<DragItem | null>(null);
  const [form, setForm] = useState<FormState | null>(null);
  const [folderDialog, setFolderDialog] = useState(false);
  const [infoServer, setInfoServer] = useState<Server | null>(null);
  const closeMenu = useCallback(() => setMenu(null), []);
  const drag = useTreeDrag(folders, closeMenu);

  const rows = useMemo(
    () => buildTreeRows(folders, servers, expandedFolders, query),
    [folders, servers, expandedFolders, query],
  );
  const searching = isSearching(query);

  const openMenu = (e: ReactMouseEvent, target: TreeTarget) => {
    e.preventDefault();
    e.stopPropagation();
    setMenu({ x: e.clientX, y: e.clientY, target });
  };

  const newSubfolder = async (parent: Folder) => {
    const folder = await createSubfolder(parent);
    if (folder) setRenaming({ kind: "folder", id: folder.id });
  };

  const commitRename = (item: DragItem, value: string) => {
    setRenaming(null);
    return renameItem(item, value);
  };

  /** What the row of `target` takes from the tree. */
  const rowCallbacks = (target: TreeTarget) => {
    const item = itemOf(target);
    return {
      editing: renaming?.kind === item.kind && renaming.id === item.id,
      onMenu: (e: ReactMouseEvent) => openMenu(e, target),
      onRename: (name: string) => void commitRename(item, name),
      onRenameCancel: () => setRenaming(null),
    };
  };

  const empty = rows.length === 0;

  return (
    <div className="server-tree">
      <TreeHeader searchRef={searchRef} query={query} onQuery={setQuery} onAddServer={() => setForm({})} onAddFolder={() => setFolderDialog(true)} />

      <div
        className={drag.overRoot ? "tree-body drop-root" : "tree-body"}
        role="tree"
        aria-label="Servers"
        data-testid="server-tree-body"
        onDragOver={drag.rootDragOver}
        onDrop={drag.rootDrop}
      >
        {empty && loading ? (
          <Loading />
        ) : empty ? (
          <div className="tree-empty">
            <p className="tree-empty-title">{searching ? "No servers found" : "No servers yet"}</p>
            <p className="hint">{searching ? "Try a different search" : 'Click "Server" to add your first server'}</p>
          </div>
        ) : (
          rows.map((row) =>
            row.kind === "folder" ? (
              <FolderRow
                key={`f-${row.folder.id}`}
                row={row}
                drag={drag}
                {...rowCallbacks({ kind: "folder", folder: row.folder })}
              />
            ) : (
              <ServerRow
                key={`s-${row.server.id}`}
                row={row}
                busy={connecting.has(row.server.id)}
                drag={drag}
                {...rowCallbacks({ kind: "server", server: row.server })}
              />
            ),
          )
        )}
      </div>

      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          label={menu.target.kind === "folder" ? menu.target.folder.name : menu.target.server.name}
          entries={treeMenuEntries(menu.target, {
            rename: (t) => setRenaming(itemOf(t)),
            newSubfolder: (parent) => void newSubfolder(parent),
            newServer: () => setForm({}),
            showInfo: setInfoServer,
            editServer: (server) => setForm({ server }),
          })}
          onClose={closeMenu}
          className="tree-menu"
        />
      )}
      {form && <ServerForm server={form.server} folderId={form.server ? undefined : (form.folderId ?? null)} onClose={() => setForm(null)} />}
      {folderDialog && <FolderDialog onClose={() => setFolderDialog(false)} />}
      {infoServer && <ServerInfoDialog server={infoServer} onClose={() => setInfoServer(null)} />}
    </div>
  );
}
