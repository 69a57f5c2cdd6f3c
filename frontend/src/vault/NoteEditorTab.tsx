import { Save, Trash2 } from "lucide-react";
import { type KeyboardEvent, useEffect, useRef, useState } from "react";
import { errorText } from "../api/bridge";
import type { VaultNote } from "../api/types";
import { createVaultNote, deleteVaultNote, getVaultNote, updateVaultNote } from "../api/vault";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { useAppStore } from "../store/appStore";
import type { VaultTab } from "../store/vaultSlice";
import { noteText } from "./noteText";
import { useVaultWorkspace } from "./workspaceContext";

export const deleteNoteMessage = (title: string) => `Are you sure you want to delete "${title || "Untitled Note"}"? This action cannot be undone.`;

export function NoteEditorTab({ tab }: { tab: VaultTab }) {
  const { workspaceId, projectId, registerSave } = useVaultWorkspace();
  const [note, setNote] = useState<VaultNote | null>(null);
  const [loading, setLoading] = useState(Boolean(tab.noteId));
  const [title, setTitle] = useState("");
  const [content, setContent] = useState("");
  const [modified, setModified] = useState(false);
  const [saving, setSaving] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const store = useAppStore.getState();
  // Loaded once: after the first save of a new note the tab gains its id, and the text typed stays.
  const loadedFor = useRef(tab.noteId);

  useEffect(() => {
    const id = loadedFor.current;
    if (!id) return;
    let live = true;
    getVaultNote(id).then(
      (n) => {
        if (!live) return;
        setNote(n);
        setTitle(n.title);
        setContent(noteText(n.content));
        setLoading(false);
      },
      (e) => {
        if (!live) return;
        setLoading(false);
        useAppStore.getState().addToast("error", `Failed to load note: ${errorText(e)}`);
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const markModified = (changes: Partial<VaultTab> = {}) => {
    setModified(true);
    store.updateVaultTab(workspaceId, tab.id, { isModified: true, ...changes });
  };

  const save = async (): Promise<boolean> => {
    if (title.trim() === "") {
      store.addToast("error", "Please enter a note title");
      return false;
    }
    setSaving(true);
    try {
      const noteId = tab.noteId;
      if (noteId) {
        const saved = await updateVaultNote(noteId, { projectId, title: title.trim(), content, pinned: note?.pinned ?? false });
        setNote(saved);
        store.addToast("success", "Note updated successfully");
      } else {
        const created = await createVaultNote({ projectId, title, content, pinned: false });
        setNote(created);
        store.addToast("success", "Note created successfully");
        store.updateVaultTab(workspaceId, tab.id, { noteId: created.id, title });
      }
      setModified(false);
      store.updateVaultTab(workspaceId, tab.id, { isModified: false });
      return true;
    } catch (e) {
      store.addToast("error", `Failed to save note: ${errorText(e)}`);
      return false;
    } finally {
      setSaving(false);
    }
  };

  // The close question saves through the same path as the button.
  const saveRef = useRef(save);
  saveRef.current = save;
  useEffect(() => {
    registerSave(tab.id, () => saveRef.current());
    return () => registerSave(tab.id, null);
  }, [registerSave, tab.id]);

  const remove = async () => {
    if (!tab.noteId) return;
    try {
      await deleteVaultNote(tab.noteId);
      store.addToast("success", "Note deleted successfully");
      store.closeVaultTab(workspaceId, tab.id);
    } catch (e) {
      store.addToast("error", `Failed to delete note: ${errorText(e)}`);
    }
  };

  if (loading) return <div className="vault-empty centered">Loading note...</div>;

  // Ctrl+S (Cmd+S) anywhere in the editor does what Save does, and only when Save could.
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey || e.key.toLowerCase() !== "s") return;
    if (e.target instanceof Element && e.target.closest('[role="dialog"]')) return;
    e.preventDefault();
    if (modified && !saving) void save();
  };

  return (
    <div className="vault-note-editor" onKeyDown={onKeyDown}>
      <div className="vault-toolbar">
        <input
          className="vault-note-title"
          aria-label="Note title"
          placeholder="Note title..."
          value={title}
          onChange={(e) => {
            setTitle(e.target.value);
            markModified({ title: e.target.value || "Untitled Note" });
          }}
        />
        <button className="btn btn-primary" disabled={!modified || saving} onClick={() => void save()}>
          <Save size={14} /> {saving ? "Saving..." : "Save"}
        </button>
        {tab.noteId && (
          <button className="btn btn-danger" onClick={() => setConfirming(true)}>
            <Trash2 size={14} /> Delete
          </button>
        )}
      </div>
      <textarea
        className="vault-note-content"
        aria-label="Note content"
        placeholder="Start typing your note here..."
        value={content}
        onChange={(e) => {
          setContent(e.target.value);
          markModified();
        }}
      />
      {confirming && (
        <ConfirmDialog
          title="Delete Note?"
          message={deleteNoteMessage(title)}
          confirmText="Delete Note"
          variant="danger"
          onConfirm={() => void remove()}
          onCancel={() => setConfirming(false)}
        />
      )}
    </div>
  );
}
