import { Copy, Pencil, Plus, Search, Trash2 } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { errorText } from "../api/bridge";
import type { VaultCommand, VaultNote } from "../api/types";
import { deleteVaultNote, listVaultNotes } from "../api/vault";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { useAppStore } from "../store/appStore";
import { copyCommand } from "./copy";
import { CreateFirst } from "./CreateFirst";
import { ItemForm } from "./ItemForm";
import { itemApi, itemMatches, itemSubtitle, type ItemKind, type Kind, kinds, type VaultItem } from "./kinds";
import { deleteNoteMessage } from "./NoteEditorTab";
import { noteText } from "./noteText";
import { useVaultWorkspace } from "./workspaceContext";

type Row = VaultNote | VaultItem;

const isNote = (kind: Kind, _row: Row): _row is VaultNote => kind === "notes";
const rowTitle = (kind: Kind, row: Row) => (isNote(kind, row) ? row.title : row.name) || "Untitled";

/** Every record of one kind, with search, edit and delete. */
export function ListTab({ kind, active }: { kind: Kind; active: boolean }) {
  const { projectId, openTab } = useVaultWorkspace();
  const [rows, setRows] = useState<Row[] | null>(null);
  const [query, setQuery] = useState("");
  const [form, setForm] = useState<{ item?: VaultItem } | null>(null);
  const [deleting, setDeleting] = useState<Row | null>(null);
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

  if (rows === null) return <div className="vault-empty centered">Loading {info.plural}...</div>;

  const q = query.trim().toLowerCase();
  const shown = rows.filter((r) =>
    isNote(kind, r) ? !q || r.title.toLowerCase().includes(q) || (r.content ?? "").toLowerCase().includes(q) : itemMatches(r, q),
  );

  const create = () => (kind === "notes" ? openTab({ title: "New Note", type: "note-edit" }) : setForm({}));
  const edit = (row: Row) =>
    isNote(kind, row) ? openTab({ title: row.title || "Untitled Note", type: "note-edit", noteId: row.id }) : setForm({ item: row as VaultItem });

  const remove = async (row: Row) => {
    try {
      if (kind === "notes") await deleteVaultNote(row.id);
      else await itemApi[kind].remove(row.id);
      toast("success", `${info.singular} deleted`);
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
        <span className="vault-count">{count}</span>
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
        <ul className="vault-rows">
          {shown.map((row) => (
            <li key={row.id} className="vault-row">
              <div className="vault-row-open">
                <span className="vault-row-title">{rowTitle(kind, row)}</span>
                <span className="hint vault-row-sub">
                  {isNote(kind, row) ? noteText(row.content) || "No content" : itemSubtitle(kind as ItemKind, row as VaultItem)}
                </span>
                {isNote(kind, row) && <span className="hint">Updated {new Date(row.updatedAt).toLocaleString()}</span>}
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
            </li>
          ))}
        </ul>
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
