import {
  ChevronDown,
  ChevronRight,
  Copy,
  Folder as FolderIcon,
  FolderOpen,
  FolderPlus,
  Info,
  Loader2,
  MoreVertical,
  Pencil,
  Plus,
  Search,
  Server as ServerIcon,
  Settings,
  Trash2,
} from "lucide-react";
import { type DragEvent, type MouseEvent as ReactMouseEvent, type RefObject, useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Folder, Server } from "../api/types";
import { Loading } from "../components/Loading";
import { useAppStore } from "../store/appStore";
import { connectToServer } from "../store/workspaceActions";
import { ContextMenu, type MenuEntry } from "../components/ContextMenu";
import { FolderDialog } from "./FolderDialog";
import { ServerForm } from "./ServerForm";
import { ServerInfoDialog } from "./ServerInfoDialog";
import { createSubfolder, deleteItem, duplicateItem, moveItem, renameItem, type TreeTarget } from "./serverActions";
import {
  buildTreeRows,
  canDropOnFolder,
  type DragItem,
  folderIndent,
  isSearching,
  serverIndent,
} from "./treeModel";
import "./servers.css";

interface MenuState {
  x: number;
  y: number;
  target: TreeTarget;
}
type FormState = { server?: Server; folderId?: string | null };

const DRAG_COLOR = "#3b82f6";

/** The drag image: a small blue label with the row's symbol and name. */
function setDragLabel(e: DragEvent, text: string) {
  const label = document.createElement("div");
  label.className = "tree-drag-label";
  label.textContent = text;
  Object.assign(label.style, {
    position: "fixed",
    top: "-1000px",
    left: "-1000px",
    padding: "4px 10px",
    borderRadius: "6px",
    background: DRAG_COLOR,
    color: "#fff",
    font: "500 12px system-ui, sans-serif",
    whiteSpace: "nowrap",
    pointerEvents: "none",
  });
  document.body.appendChild(label);
  e.dataTransfer?.setDragImage?.(label, 12, 12);
  // The browser copies the image when the drag starts.
  setTimeout(() => label.remove(), 0);
}

function RenameInput({ initial, onCommit, onCancel }: { initial: string; onCommit: (name: string) => void; onCancel: () => void }) {
  const [value, setValue] = useState(initial);
  const ref = useRef<HTMLInputElement>(null);
  // Enter and Escape remove the field, which then blurs: only the first ending counts.
  const done = useRef(false);
  useEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  const finish = (commit: boolean) => {
    if (done.current) return;
    done.current = true;
    if (commit) onCommit(value);
    else onCancel();
  };
  return (
    <input
      ref={ref}
      className="tree-rename"
      aria-label="New name"
      value={value}
      onChange={(e) => setValue(e.target.value)}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") {
          e.preventDefault();
          finish(true);
        } else if (e.key === "Escape") {
          e.preventDefault();
          finish(false);
        }
      }}
      onBlur={() => finish(true)}
      onClick={(e) => e.stopPropagation()}
      onContextMenu={(e) => e.stopPropagation()}
    />
  );
}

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
  const [drag, setDrag] = useState<DragItem | null>(null);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const [form, setForm] = useState<FormState | null>(null);
  const [folderDialog, setFolderDialog] = useState(false);
  const [infoServer, setInfoServer] = useState<Server | null>(null);

  const rows = useMemo(
    () => buildTreeRows(folders, servers, expandedFolders, query),
    [folders, servers, expandedFolders, query],
  );
  const searching = isSearching(query);
  const closeMenu = useCallback(() => setMenu(null), []);

  const openMenu = (e: ReactMouseEvent, target: TreeTarget) => {
    e.preventDefault();
    e.stopPropagation();
    setMenu({ x: e.clientX, y: e.clientY, target });
  };

  // ---- actions ------------------------------------------------------------

  const newSubfolder = async (parent: Folder) => {
    const folder = await createSubfolder(parent);
    if (folder) setRenaming({ kind: "folder", id: folder.id });
  };

  const commitRename = (item: DragItem, value: string) => {
    setRenaming(null);
    return renameItem(item, value);
  };

  const menuEntries = (target: TreeTarget): MenuEntry[] => {
    const common: MenuEntry[] = [
      {
        label: "Rename",
        icon: Pencil,
        onSelect: () =>
          setRenaming(target.kind === "folder" ? { kind: "folder", id: target.folder.id } : { kind: "server", id: target.server.id }),
      },
      { label: "Duplicate", icon: Copy, onSelect: () => void duplicateItem(target) },
      { label: "Delete", icon: Trash2, danger: true, onSelect: () => void deleteItem(target) },
    ];
    if (target.kind === "folder") {
      return [
        { label: "New Subfolder", icon: FolderPlus, onSelect: () => void newSubfolder(target.folder) },
        { label: "New Server", icon: Plus, onSelect: () => setForm({}) },
        ...common,
      ];
    }
    return [
      { label: "Server Info", icon: Info, onSelect: () => setInfoServer(target.server) },
      { label: "Edit Server", icon: Settings, onSelect: () => setForm({ server: target.server }) },
      ...common,
    ];
  };

  // ---- drag and drop ------------------------------------------------------

  const endDrag = () => {
    setDrag(null);
    setDropTarget(null);
  };

  const startDrag = (e: DragEvent, item: DragItem, label: string) => {
    e.stopPropagation();
    if (e.dataTransfer) {
      e.dataTransfer.effectAllowed = "move";
      e.dataTransfer.setData("text/plain", item.id);
    }
    setDragLabel(e, label);
    setMenu(null);
    setDrag(item);
  };

  const moveTo = (item: DragItem, folderId: string | null) => {
    endDrag();
    return moveItem(item, folderId);
  };

  const folderDragOver = (e: DragEvent, folder: Folder) => {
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
  };

  const folderDrop = (e: DragEvent, folder: Folder) => {
    e.preventDefault();
    e.stopPropagation();
    if (!drag || !canDropOnFolder(folders, drag, folder.id)) {
      endDrag();
      return;
    }
    void moveTo(drag, folder.id);
  };

  const rootDragOver = (e: DragEvent) => {
    if (!drag) return;
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = "move";
    setDropTarget(null);
  };

  const rootDrop = (e: DragEvent) => {
    e.preventDefault();
    if (!drag) return;
    void moveTo(drag, null);
  };

  // ---- rows ---------------------------------------------------------------

  const isRenaming = (kind: DragItem["kind"], id: string) => renaming?.kind === kind && renaming.id === id;
  const isDragged = (kind: DragItem["kind"], id: string) => drag?.kind === kind && drag.id === id;

  const renderRow = (row: (typeof rows)[number]) => {
    if (row.kind === "folder") {
      const { folder, depth, hasChildren, expanded } = row;
      const editing = isRenaming("folder", folder.id);
      const target: TreeTarget = { kind: "folder", folder };
      const toggle = () => useAppStore.getState().toggleFolderExpanded(folder.id);
      const classes = ["tree-row", "folder-row"];
      if (isDragged("folder", folder.id)) classes.push("dragging");
      if (dropTarget === folder.id) classes.push("drop-target");
      return (
        <div
          key={`f-${folder.id}`}
          className={classes.join(" ")}
          role="treeitem"
          aria-level={depth + 1}
          aria-expanded={hasChildren ? expanded : undefined}
          tabIndex={0}
          style={{ paddingLeft: folderIndent(depth) }}
          draggable={!editing}
          onDragStart={(e) => startDrag(e, { kind: "folder", id: folder.id }, `🏢 ${folder.name}`)}
          onDragEnd={endDrag}
          onDragOver={(e) => folderDragOver(e, folder)}
          onDragLeave={() => setDropTarget((t) => (t === folder.id ? null : t))}
          onDrop={(e) => folderDrop(e, folder)}
          onClick={() => !editing && toggle()}
          onKeyDown={(e) => {
            if (editing || e.target !== e.currentTarget) return;
            if (e.key === "Enter" || e.key === " ") {
              e.preventDefault();
              toggle();
            }
          }}
          onContextMenu={(e) => openMenu(e, target)}
        >
          <span className="tree-chevron">
            {hasChildren && (expanded ? <ChevronDown size={14} /> : <ChevronRight size={14} />)}
          </span>
          {expanded && hasChildren ? <FolderOpen size={15} className="tree-icon folder" /> : <FolderIcon size={15} className="tree-icon folder" />}
          {editing ? (
            <RenameInput
              initial={folder.name}
              onCommit={(name) => void commitRename({ kind: "folder", id: folder.id }, name)}
              onCancel={() => setRenaming(null)}
            />
          ) : (
            <span className="tree-name">{folder.name}</span>
          )}
          <button
            type="button"
            className="tree-menu-btn"
            aria-label={`Actions for ${folder.name}`}
            title="More actions"
            onClick={(e) => openMenu(e, target)}
          >
            <MoreVertical size={14} />
          </button>
        </div>
      );
    }
    const { server, depth } = row;
    const editing = isRenaming("server", server.id);
    const target: TreeTarget = { kind: "server", server };
    // The connect routine reports its own failures.
    const connect = () => void connectToServer(server).catch(() => undefined);
    const busy = connecting.has(server.id);
    const classes = ["tree-row", "server-row"];
    if (isDragged("server", server.id)) classes.push("dragging");
    if (busy) classes.push("connecting");
    return (
      <div
        key={`s-${server.id}`}
        className={classes.join(" ")}
        role="treeitem"
        aria-level={depth + 1}
        aria-busy={busy || undefined}
        tabIndex={0}
        title={`${server.username}@${server.host}:${server.port}`}
        style={{ paddingLeft: serverIndent(depth) }}
        draggable={!editing}
        onDragStart={(e) => startDrag(e, { kind: "server", id: server.id }, `💾 ${server.name}`)}
        onDragEnd={endDrag}
        // A server row is no drop target; keep the drop from reaching the free area behind it.
        onDragOver={(e) => e.stopPropagation()}
        onClick={() => !editing && connect()}
        onKeyDown={(e) => {
          if (editing || e.target !== e.currentTarget) return;
          if (e.key === "Enter" || e.key === " ") {
            e.preventDefault();
            connect();
          }
        }}
        onContextMenu={(e) => openMenu(e, target)}
      >
        {busy ? (
          <Loader2 size={15} className="tree-icon tree-spin" aria-hidden />
        ) : (
          <ServerIcon size={15} className={`tree-icon server ${(server.protocol || "ssh").toLowerCase()}`} />
        )}
        {editing ? (
          <RenameInput
            initial={server.name}
            onCommit={(name) => void commitRename({ kind: "server", id: server.id }, name)}
            onCancel={() => setRenaming(null)}
          />
        ) : (
          <span className="tree-name">{server.name}</span>
        )}
        {busy && <span className="tree-status">Connecting...</span>}
        <button
          type="button"
          className="tree-menu-btn"
          aria-label={`Actions for ${server.name}`}
          title="More actions"
          onClick={(e) => openMenu(e, target)}
        >
          <MoreVertical size={14} />
        </button>
      </div>
    );
  };

  const empty = rows.length === 0;

  return (
    <div className="server-tree">
      <div className="tree-header">
        <div className="tree-search">
          <Search size={14} className="tree-search-icon" />
          <input
            ref={searchRef}
            className="input"
            type="search"
            placeholder="Search servers... (⌘K)"
            aria-label="Search servers"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
          />
        </div>
        <div className="tree-actions">
          <button type="button" className="btn btn-primary btn-small" title="Add Server" onClick={() => setForm({})}>
            <Plus size={14} />
            Server
          </button>
          <button type="button" className="btn btn-secondary btn-small" title="Add Folder" onClick={() => setFolderDialog(true)}>
            <FolderPlus size={14} />
            Folder
          </button>
        </div>
      </div>

      <div
        className={drag && dropTarget === null ? "tree-body drop-root" : "tree-body"}
        role="tree"
        aria-label="Servers"
        data-testid="server-tree-body"
        onDragOver={rootDragOver}
        onDrop={rootDrop}
      >
        {empty && loading ? (
          <Loading />
        ) : empty ? (
          <div className="tree-empty">
            <p className="tree-empty-title">{searching ? "No servers found" : "No servers yet"}</p>
            <p className="hint">{searching ? "Try a different search" : 'Click "Server" to add your first server'}</p>
          </div>
        ) : (
          rows.map(renderRow)
        )}
      </div>

      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          label={menu.target.kind === "folder" ? menu.target.folder.name : menu.target.server.name}
          entries={menuEntries(menu.target)}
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
