import {
  ArrowDownUp,
  Check,
  ChevronRight,
  Download,
  ExternalLink,
  FilePen,
  FolderPlus,
  HardDrive,
  Home,
  Pencil,
  RefreshCw,
  Server,
  Trash2,
  TriangleAlert,
  Upload,
  X,
} from "lucide-react";
import { type DragEvent, type KeyboardEvent, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { FileEntry } from "../api/types";
import { ContextMenu } from "../components/ContextMenu";
import { useShortcut } from "../components/keymap";
import { DeleteDialog, NameDialog } from "./dialogs";
import { FileList } from "./FileList";
import type { ListingFailure } from "./listings";
import { useColumnForm, useElementWidth, useRem } from "./useColumnForm";
import { pathSegments, type SortOrder, sortEntries, sortLabels } from "./model";
import type { FileManager, Side } from "./useFileManager";

/** The drag's data type: which pane a dragged row comes from. */
export const DRAG_TYPE = "application/x-orvane-file";

interface Props {
  side: Side;
  fm: FileManager;
  path: string;
  files: FileEntry[];
  /** The row being dragged, shared by both panes of a tab. */
  dragged: { side: Side; entry: FileEntry } | null;
  setDragged: (d: { side: Side; entry: FileEntry } | null) => void;
}

type Prompt = { kind: "folder" } | { kind: "rename"; entry: FileEntry } | { kind: "delete"; entries: FileEntry[] };

/**
 * The crumbs of the pane's folder, or the box to type one. It lives as long as
 * its pane, so a listing landing while the box is open leaves the box and its text alone.
 */
function PathBar({ path, onNavigate }: { path: string; onNavigate: (path: string) => void }) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(path);
  const segments = useMemo(() => pathSegments(path), [path]);
  const nav = useRef<HTMLElement>(null);
  const crumbs = useRef<HTMLDivElement>(null);
  // The room the crumbs have: the bar's width and the zoom (which grows the crumbs, not the bar).
  const width = useElementWidth(nav, editing);
  const rem = useRem();
  // The folders left out at the start of the path, so that the rest shows whole (the
  // current folder's name alone is shortened when wider than the bar). Found again
  // from none left out whenever the path or the room changes.
  const room = `${path}|${width}|${rem}`;
  const [fit, setFit] = useState({ room, skipped: 0 });
  const skipped = fit.room === room ? fit.skipped : 0;
  useLayoutEffect(() => {
    const el = crumbs.current;
    if (!el) return;
    const over = el.scrollWidth > el.clientWidth + 1 && skipped < segments.length - 1;
    if (fit.room !== room || over) setFit({ room, skipped: over ? skipped + 1 : skipped });
  });
  const submit = () => {
    const target = text.trim();
    setEditing(false);
    if (target && target !== path) onNavigate(target);
  };
  if (editing) {
    return (
      <div className="fm-pathbar editing">
        <input
          className="input fm-path-input"
          aria-label="Path"
          value={text}
          autoFocus
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              e.stopPropagation();
              submit();
            } else if (e.key === "Escape") {
              e.preventDefault();
              e.stopPropagation();
              setEditing(false);
            }
          }}
        />
        <button className="icon-btn small" aria-label="Go to path" onClick={submit}>
          <Check size={14} />
        </button>
        <button className="icon-btn small" aria-label="Cancel editing" onClick={() => setEditing(false)}>
          <X size={14} />
        </button>
      </div>
    );
  }
  return (
    <div className="fm-pathbar">
      <nav className="fm-crumbs" aria-label="Breadcrumb" ref={nav}>
        <button className="fm-crumb" aria-label="Root" onClick={() => onNavigate("/")}>
          /
        </button>
        {/* What was left out, said plainly rather than shown as a cut name. */}
        {skipped > 0 && (
          <span className="fm-crumbs-more" title={segments[skipped - 1].path}>
            …
          </span>
        )}
        <div className="fm-crumbs-fit" ref={crumbs}>
          {segments.slice(skipped).map((s) => (
            <span key={s.path} className="fm-crumb-wrap">
              <ChevronRight size={12} className="fm-crumb-sep" />
              <button className="fm-crumb" title={s.name} onClick={() => onNavigate(s.path)}>
                {s.name}
              </button>
            </span>
          ))}
        </div>
      </nav>
      {/* Outside the crumbs, so it stays put however long the path grows. */}
      <button
        className="icon-btn small fm-path-edit"
        title="Edit path manually"
        aria-label="Edit path manually"
        onClick={() => {
          setText(path);
          setEditing(true);
        }}
      >
        <Pencil size={13} />
      </button>
    </div>
  );
}

/** Where the rows would be: why the folder could not be listed, and a way to list it again. */
function ListingError({ failure, onRetry }: { failure: ListingFailure; onRetry: () => void }) {
  return (
    <div className="fm-error" role="alert">
      <div className="fm-error-card">
        <TriangleAlert size={22} className="fm-error-icon" aria-hidden />
        <strong>Could not load this folder</strong>
        <span className="fm-error-path">{failure.path}</span>
        <p className="fm-error-text">{failure.error}</p>
        <button type="button" className="btn btn-secondary" onClick={onRetry}>
          <RefreshCw size={14} aria-hidden />
          Retry
        </button>
      </div>
    </div>
  );
}

const noEntries: FileEntry[] = [];

/** One side of the file manager: its header, path bar, sort, rows, toolbar and dialogs. */
export function FilePane({ side, fm, path, files, dragged, setDragged }: Props) {
  const remote = side === "remote";
  const [order, setOrder] = useState<SortOrder>("name-asc");
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [prompt, setPrompt] = useState<Prompt | null>(null);
  const [deleting, setDeleting] = useState(0);
  const [menu, setMenu] = useState<{ x: number; y: number; entry: FileEntry } | null>(null);
  const [editMenu, setEditMenu] = useState<{ x: number; y: number } | null>(null);
  const [dropping, setDropping] = useState(false);
  const [focused, setFocused] = useState(false);
  const ref = useRef<HTMLElement>(null);
  const form = useColumnForm(ref);

  const { loading, listed, failure } = fm.sides[side];
  // A listing that failed leaves no entries to show or act on: the error takes their place.
  const sorted = useMemo(() => sortEntries(failure ? noEntries : files, order), [failure, files, order]);
  const chosen = useMemo(() => sorted.filter((e) => selected.has(e.name)), [sorted, selected]);
  const single = chosen.length === 1 ? chosen[0] : null;
  const singleFile = single && !single.is_directory ? single : null;

  // The row the arrow keys move from: the last one clicked or moved to.
  const [cursor, setCursor] = useState<string | null>(null);

  // A selection names entries of the listing it was made in.
  useEffect(() => {
    setSelected(new Set());
    setCursor(null);
  }, [path]);

  const toggle = (entry: FileEntry) => {
    setCursor(entry.name);
    setSelected((s) => {
      const next = new Set(s);
      if (!next.delete(entry.name)) next.add(entry.name);
      return next;
    });
  };
  const navigate = (target: string) => void fm.navigate(side, target);
  const transferSelection = () => {
    const entries = chosen;
    setSelected(new Set());
    void fm.transfer(side, entries);
  };
  const openBuiltIn = (entry: FileEntry) => void fm.openInEditor(entry);
  const openExternal = (entry: FileEntry) => void fm.openExternally(entry);

  const shortcutsOn = focused && !prompt;
  useShortcut(
    "openInEditor",
    () => {
      if (!remote || !singleFile) return false;
      openBuiltIn(singleFile);
    },
    shortcutsOn,
  );
  useShortcut(
    "openInExternalEditor",
    () => {
      if (!remote || !singleFile) return false;
      openExternal(singleFile);
    },
    shortcutsOn,
  );

  const accepts = dragged !== null && dragged.side !== side;
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setDropping(false);
    if (!accepts || !dragged) return;
    setDragged(null);
    void fm.transfer(dragged.side, [dragged.entry]);
  };

  const total = sorted.length;
  const listShown = deleting === 0 && total > 0;
  // A list that goes away under the focus (an empty folder, a delete) leaves it with the pane, not the page.
  useEffect(() => {
    if (!listShown && focused && document.activeElement === document.body) ref.current?.focus();
  }, [listShown, focused]);
  const cursorIndex = cursor === null ? -1 : sorted.findIndex((e) => e.name === cursor);

  // Up and Down select the row above or below (the first or last when none is chosen);
  // Enter on the one selected row does what a double click does: a folder opens.
  const onListKey = (e: KeyboardEvent) => {
    if (e.ctrlKey || e.metaKey || e.altKey || total === 0) return;
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const step = e.key === "ArrowDown" ? 1 : -1;
      const from = cursorIndex >= 0 ? cursorIndex : sorted.findIndex((x) => selected.has(x.name));
      const next = from < 0 ? (step > 0 ? 0 : total - 1) : Math.min(total - 1, Math.max(0, from + step));
      setCursor(sorted[next].name);
      setSelected(new Set([sorted[next].name]));
    } else if (e.key === "Enter" && single?.is_directory) {
      e.preventDefault();
      navigate(single.path);
    }
  };
  const allSelected = total > 0 && chosen.length === total;

  return (
    <section
      ref={ref}
      className={`fm-pane${dropping && accepts ? " drop-target" : ""}`}
      data-columns={form}
      aria-label={remote ? "Remote files" : "Local files"}
      tabIndex={-1}
      onFocus={() => setFocused(true)}
      onBlur={(e) => {
        if (!ref.current?.contains(e.relatedTarget as Node | null)) setFocused(false);
      }}
      onDragOver={(e) => {
        if (!accepts) return;
        e.preventDefault();
        setDropping(true);
      }}
      onDragEnter={(e) => {
        if (accepts) e.preventDefault();
      }}
      onDragLeave={(e) => {
        if (!ref.current?.contains(e.relatedTarget as Node | null)) setDropping(false);
      }}
      onDrop={onDrop}
    >
      <header className="fm-pane-header">
        <input
          type="checkbox"
          className="fm-check"
          aria-label={allSelected ? "Deselect All" : "Select All"}
          title={allSelected ? "Deselect All" : "Select All"}
          checked={allSelected}
          ref={(el) => {
            if (el) el.indeterminate = chosen.length > 0 && !allSelected;
          }}
          onChange={() => setSelected(allSelected ? new Set() : new Set(sorted.map((e) => e.name)))}
        />
        {remote ? <Server size={15} /> : <HardDrive size={15} />}
        <span className="fm-pane-title">
          {remote ? "Remote:" : "Local:"}
          {/* Laid out right to left, a long path gives way at its start: the folder the pane
              is in stays in view. The path itself is an isolated left-to-right run. */}
          <span className="fm-pane-where" title={path}>
            <span className="fm-pane-path" dir="ltr">
              {path}
            </span>
          </span>
        </span>
        {chosen.length > 0 && <span className="fm-selected">({chosen.length} selected)</span>}
        <span className="fm-spacer" />
        {remote && fm.home && (
          <button className="icon-btn small" title="Go to Home Directory" aria-label="Go to Home Directory" onClick={() => navigate(fm.home!)}>
            <Home size={14} />
          </button>
        )}
        <button className="icon-btn small" title="Refresh" aria-label="Refresh" onClick={() => void fm.refresh(side)}>
          <RefreshCw size={14} className={loading ? "fm-spin" : undefined} />
        </button>
      </header>

      <div className="fm-pathrow">
        <PathBar path={path} onNavigate={navigate} />
        <label className="fm-sort" title="Sort files">
          <ArrowDownUp size={13} />
          <select aria-label="Sort files" value={order} onChange={(e) => setOrder(e.target.value as SortOrder)}>
            {(Object.keys(sortLabels) as SortOrder[]).map((o) => (
              <option key={o} value={o}>
                {sortLabels[o]}
              </option>
            ))}
          </select>
        </label>
      </div>

      <div className="fm-toolbar">
        <button className="btn btn-primary fm-tool" disabled={chosen.length === 0} onClick={transferSelection}>
          {remote ? <Download size={14} /> : <Upload size={14} />}
          {remote ? `Download ${chosen.length} file(s)` : `Upload ${chosen.length} file(s)`}
        </button>
        <button className="btn btn-secondary fm-tool" onClick={() => setPrompt({ kind: "folder" })}>
          <FolderPlus size={14} />
          New Folder
        </button>
        {single && (
          <div className="fm-edit">
            <button
              className="btn btn-secondary fm-tool"
              aria-haspopup="menu"
              aria-expanded={editMenu !== null}
              title="Edit options"
              aria-label="Edit options"
              // The open menu closes itself on a press outside; this press toggles it instead.
              onMouseDown={(e) => editMenu && e.stopPropagation()}
              onClick={(e) => {
                const r = e.currentTarget.getBoundingClientRect();
                setEditMenu((open) => (open ? null : { x: r.left, y: r.bottom + 4 }));
              }}
            >
              <FilePen size={14} />
            </button>
            {editMenu && (
              <ContextMenu
                x={editMenu.x}
                y={editMenu.y}
                label="Edit options"
                className="fm-context-menu"
                onClose={() => setEditMenu(null)}
                entries={[
                  { label: "Rename File", icon: Pencil, onSelect: () => setPrompt({ kind: "rename", entry: single }) },
                  ...(remote && singleFile
                    ? [
                        { label: "Open with Built-in Editor", icon: FilePen, onSelect: () => openBuiltIn(singleFile) },
                        { label: "Open with Configured Editor", icon: ExternalLink, onSelect: () => openExternal(singleFile) },
                      ]
                    : []),
                ]}
              />
            )}
          </div>
        )}
        <button
          className="btn btn-danger fm-tool"
          disabled={chosen.length === 0 || deleting > 0}
          onClick={() => setPrompt({ kind: "delete", entries: chosen })}
        >
          {deleting > 0 ? <span className="spinner fm-tool-spinner" /> : <Trash2 size={14} />}
          {`Delete ${chosen.length} file(s)`}
        </button>
      </div>

      <div className="fm-columns" aria-hidden>
        <span />
        <span>Name</span>
        {form !== "name" && <span>Size</span>}
        {form !== "name" && form !== "size" && <span>Modified</span>}
      </div>

      <div className="fm-body">
        {deleting > 0 ? (
          <div className="centered hint">Deleting {deleting} item(s)...</div>
        ) : failure && !loading ? (
          <ListingError failure={failure} onRetry={() => void fm.retry(side)} />
        ) : sorted.length === 0 ? (
          // Empty only once a listing said so.
          <div className="centered hint">{loading || !listed ? "Loading files..." : "No files or folders"}</div>
        ) : (
          <FileList
            entries={sorted}
            folder={path}
            selected={selected}
            cursor={cursorIndex}
            form={form}
            onKeyDown={onListKey}
            onRowClick={(entry, e) => {
              if (e.ctrlKey || e.metaKey) toggle(entry);
              else {
                setCursor(entry.name);
                setSelected(new Set([entry.name]));
              }
            }}
            onToggle={toggle}
            onOpen={(entry) => entry.is_directory && navigate(entry.path)}
            onContextMenu={(entry, e) => {
              if (entry.is_directory || !remote) return;
              e.preventDefault();
              setMenu({ x: e.clientX, y: e.clientY, entry });
            }}
            onDragStart={(entry, e) => {
              e.dataTransfer?.setData(DRAG_TYPE, entry.name);
              if (e.dataTransfer) e.dataTransfer.effectAllowed = "copy";
              setDragged({ side, entry });
            }}
          />
        )}
        {loading && sorted.length > 0 && <div className="fm-loading-bar">Loading files...</div>}
        {dropping && accepts && (
          <div className="fm-drop-hint">
            <strong>Drop to {remote ? "Upload" : "Download"}</strong>
            <span>Release to transfer the file to {remote ? "server" : "local system"}</span>
          </div>
        )}
      </div>

      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          label={menu.entry.name}
          className="fm-context-menu"
          onClose={() => setMenu(null)}
          entries={[
            { label: "Open with Built-in Editor", hint: "Ctrl+Shift+E", icon: FilePen, onSelect: () => openBuiltIn(menu.entry) },
            { label: "Open with Configured Editor", hint: "Ctrl+E", icon: ExternalLink, onSelect: () => openExternal(menu.entry) },
          ]}
        />
      )}

      {prompt?.kind === "folder" && (
        <NameDialog
          title="Create New Folder"
          icon={<FolderPlus size={20} />}
          message={`Enter folder name for ${remote ? "remote" : "local"} directory:`}
          placeholder="folder-name"
          initial=""
          onCancel={() => setPrompt(null)}
          onConfirm={(name) => {
            setPrompt(null);
            void fm.createFolder(side, name);
          }}
        />
      )}
      {prompt?.kind === "rename" && (
        <NameDialog
          title="Rename File"
          icon={<Pencil size={20} />}
          message="Enter new name:"
          placeholder="new-name"
          initial={prompt.entry.name}
          onCancel={() => setPrompt(null)}
          onConfirm={(name) => {
            const entry = prompt.entry;
            setPrompt(null);
            void fm.rename(side, entry, name);
          }}
        />
      )}
      {prompt?.kind === "delete" && (
        <DeleteDialog
          names={prompt.entries.map((e) => e.name)}
          onCancel={() => setPrompt(null)}
          onConfirm={() => {
            const entries = prompt.entries;
            setPrompt(null);
            setDeleting(entries.length);
            void fm.remove(side, entries).finally(() => {
              setDeleting(0);
              setSelected(new Set());
            });
          }}
        />
      )}
    </section>
  );
}
