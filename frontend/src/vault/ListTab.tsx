import { Copy, Pencil, Plus, Search, Trash2 } from "lucide-react";
import { type KeyboardEvent, type ReactNode, type RefObject, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../api/bridge";
import type { VaultCommand, VaultNote } from "../api/types";
import { deleteVaultNote, listVaultNotes } from "../api/vault";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { useWindowedRows } from "../components/useWindowedRows";
import { useAppStore } from "../store/appStore";
import { copyCommand } from "./copy";
import { CreateFirst } from "./CreateFirst";
import { ItemForm } from "./ItemForm";
import { itemApi, itemMatches, itemSubtitle, type ItemKind, type Kind, kinds, type VaultItem } from "./kinds";
import { deleteNoteMessage } from "./NoteEditorTab";
import { noteText } from "./noteText";
import { useVaultWorkspace } from "./workspaceContext";

type Row = VaultNote | VaultItem;

// Rows have one height each (in rem, so they follow the zoom); their lines are cut, never wrapped.
const ITEM_ROW_REM = 3.5;
const NOTE_ROW_REM = 4.75;

const isNote = (kind: Kind, _row: Row): _row is VaultNote => kind === "notes";
const rowTitle = (kind: Kind, row: Row) => (isNote(kind, row) ? row.title : row.name) || "Untitled";

/** Every record of one kind, with search, edit and delete. */
export function ListTab({ kind, active }: { kind: Kind; active: boolean }) {
  const { projectId, openTab } = useVaultWorkspace();
  const [rows, setRows] = useState<Row[] | null>(null);
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState<string | null>(null);
  const [form, setFormState] = useState<{ item?: VaultItem } | null>(null);
  const [deleting, setDeletingState] = useState<Row | null>(null);
  // A dialog closed gives the focus back to where it was (the list, for a record opened with Enter).
  const opener = useRef<HTMLElement | null>(null);
  const listRef = useRef<HTMLDivElement | null>(null);
  const dialogShown = (shown: boolean) => {
    if (shown) opener.current = document.activeElement as HTMLElement | null;
    else if (opener.current?.isConnected) opener.current.focus();
  };
  const setForm = (f: { item?: VaultItem } | null) => {
    dialogShown(f !== null);
    setFormState(f);
  };
  const setDeleting = (row: Row | null) => {
    dialogShown(row !== null);
    setDeletingState(row);
  };
  const rem = 16 * (useAppStore((s) => s.preferences.zoomLevel) ?? 1);
  const rowHeight = Math.round(rem * (kind === "notes" ? NOTE_ROW_REM : ITEM_ROW_REM));
  const toast = useAppStore((s) => s.addToast);
  const info = kinds[kind];

  const load = useCallback(async () => {
    try {
      setRows(kind === "notes" ? await listVaultNotes(projectId) : await itemApi[kind].list(projectId));
    } catch (e) {
      setRows((r) => r ?? []);
      toast("error", `Failed to load ${info.plural}: ${errorText(e)}`);
    }
  }, [kind, projectId, info.plural, toast]);
  // Again each time the tab comes to the front: another tab may have changed the records.
  useEffect(() => {
    if (active) void load();
  }, [active, load]);

  const q = query.trim().toLowerCase();
  const shown = useMemo(
    () =>
      (rows ?? []).filter((r) =>
        isNote(kind, r) ? !q || r.title.toLowerCase().includes(q) || (r.content ?? "").toLowerCase().includes(q) : itemMatches(r, q),
      ),
    [rows, q, kind],
  );
  if (rows === null) return <div className="vault-empty centered">Loading {info.plural}...</div>;

  const create = () => (kind === "notes" ? openTab({ title: "New Note", type: "note-edit" }) : setForm({}));
  const edit = (row: Row) =>
    isNote(kind, row) ? openTab({ title: row.title || "Untitled Note", type: "note-edit", noteId: row.id }) : setForm({ item: row as VaultItem });

  const remove = async (row: Row) => {
    // The keys keep their place: the row after the deleted one, or the one before at the end.
    const at = shown.findIndex((r) => r.id === row.id);
    const neighbour = at < 0 ? undefined : (shown[at + 1] ?? shown[at - 1]);
    // The dialog gives the focus back to the list, not to the deleted row's button.
    if (listRef.current) opener.current = listRef.current;
    try {
      if (kind === "notes") await deleteVaultNote(row.id);
      else await itemApi[kind].remove(row.id);
      toast("success", `${info.singular} deleted`);
      setSelected((s) => (s === row.id && neighbour ? neighbour.id : s));
      void load();
    } catch (e) {
      toast("error", `Failed to delete: ${errorText(e)}`);
    }
  };

  const count = kind === "notes" ? `${rows.length} ${rows.length === 1 ? "note" : "notes"}` : String(rows.length);

  return (
    <div className="vault-list">
      <header className="vault-list-title">
        <h2>All {info.listTitle}</h2>
        <span className="count-pill vault-count">{count}</span>
      </header>
      <div className="vault-toolbar">
        <div className="vault-search">
          <Search size={14} aria-hidden="true" />
          <input aria-label={`Search ${info.plural}`} placeholder={`Search ${info.plural}...`} value={query} onChange={(e) => setQuery(e.target.value)} />
        </div>
        <button className="btn btn-primary" onClick={create}>
          <Plus size={14} /> New {info.singular}
        </button>
      </div>
      {shown.length === 0 ? (
        <div className="vault-empty">
          {q ? (
            <>
              <p>No results found</p>
              <p className="hint">No {info.plural} match your search</p>
            </>
          ) : (
            <>
              <p>No {info.plural} yet</p>
              <CreateFirst kind={kind} onCreate={create} />
            </>
          )}
        </div>
      ) : (
        <ListRows
          rows={shown}
          listRef={listRef}
          rowHeight={rowHeight}
          resetKey={q}
          selected={selected}
          onSelect={setSelected}
          onOpen={edit}
          label={`All ${info.listTitle}`}
          renderRow={(row) => (
            <>
              <div className="vault-row-open">
                <span className="vault-row-title">{rowTitle(kind, row)}</span>
                <span className="hint vault-row-sub">
                  {isNote(kind, row) ? noteText(row.content) || "No content" : itemSubtitle(kind as ItemKind, row as VaultItem)}
                </span>
                {isNote(kind, row) && <span className="hint vault-row-sub">Updated {new Date(row.updatedAt).toLocaleString()}</span>}
              </div>
              {kind === "commands" && (
                <button className="icon-btn small" title="Copy command" aria-label="Copy command" onClick={() => void copyCommand((row as VaultCommand).command)}>
                  <Copy size={14} />
                </button>
              )}
              <button className="btn btn-ghost btn-small" onClick={() => edit(row)}>
                <Pencil size={14} /> Edit
              </button>
              <button className="btn btn-ghost btn-small" onClick={() => setDeleting(row)}>
                <Trash2 size={14} /> Delete
              </button>
            </>
          )}
        />
      )}
      {form && kind !== "notes" && <ItemForm kind={kind} item={form.item} onClose={() => setForm(null)} onSaved={() => void load()} />}
      {deleting && (
        <ConfirmDialog
          title={`Delete ${info.singular}?`}
          message={deleteNoteMessage(rowTitle(kind, deleting))}
          confirmText="Delete"
          variant="danger"
          onConfirm={() => void remove(deleting)}
          onCancel={() => setDeleting(null)}
        />
      )}
    </div>
  );
}

interface ListRowsProps {
  rows: Row[];
  /** The focusable list element, for its owner to give the focus back to. */
  listRef: RefObject<HTMLDivElement | null>;
  rowHeight: number;
  /** A new search starts at the top. */
  resetKey: string;
  selected: string | null;
  onSelect: (id: string) => void;
  onOpen: (row: Row) => void;
  label: string;
  renderRow: (row: Row) => ReactNode;
}

/**
 * The rows of a list tab, of which only those in view are in the page. Up and
 * Down move the selection (from the first or last row when none is chosen),
 * Home and End go to the ends, Enter on the list opens the selected row.
 */
function ListRows({ rows, listRef, rowHeight, resetKey, selected, onSelect, onOpen, label, renderRow }: ListRowsProps) {
  const cursor = selected === null ? -1 : rows.findIndex((r) => r.id === selected);
  const { ref, onScroll, first, last, total } = useWindowedRows(rows.length, rowHeight, { cursor, resetKey });
  const setRef = (el: HTMLDivElement | null) => {
    ref.current = el;
    listRef.current = el;
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.ctrlKey || e.metaKey || e.altKey || e.shiftKey) return;
    const end = rows.length - 1;
    const to =
      e.key === "ArrowDown"
        ? cursor < 0 ? 0 : Math.min(end, cursor + 1)
        : e.key === "ArrowUp"
          ? cursor < 0 ? end : Math.max(0, cursor - 1)
          : e.key === "Home"
            ? 0
            : e.key === "End"
              ? end
              : null;
    if (to !== null) {
      e.preventDefault();
      onSelect(rows[to].id);
      // A button of a row about to leave the page hands the focus to the list.
      if (e.target !== e.currentTarget) e.currentTarget.focus();
    } else if (e.key === "Enter" && e.target === e.currentTarget && cursor >= 0) {
      e.preventDefault();
      onOpen(rows[cursor]);
    }
  };

  return (
    <div className="vault-rows-view" ref={setRef} role="grid" aria-label={label} aria-rowcount={rows.length} tabIndex={0} onKeyDown={onKeyDown} onScroll={onScroll}>
      <ul className="vault-rows windowed" role="rowgroup" style={{ height: total }}>
        {rows.slice(first, last).map((row, i) => (
          <li
            key={row.id}
            role="row"
            aria-rowindex={first + i + 1}
            aria-selected={row.id === selected}
            className={row.id === selected ? "vault-row selected" : "vault-row"}
            style={{ top: (first + i) * rowHeight, height: rowHeight }}
            onClick={() => onSelect(row.id)}
            onFocus={() => onSelect(row.id)}
          >
            {renderRow(row)}
          </li>
        ))}
      </ul>
    </div>
  );
}
