import { FolderPlus } from "lucide-react";
import { useCallback, useId, useState } from "react";
import { errorText } from "../api/bridge";
import { createFolder } from "../api/servers";
import { Modal } from "../components/Modal";
import { useAppStore } from "../store/appStore";
import "./servers.css";

const nameTaken = "A folder with this name already exists in this location";

/** The dialog's line for a refused name: the back end's reason without its category. */
export function folderErrorMessage(error: string): string {
  if (error.includes("already exists")) return nameTaken;
  const marker = "Validation error: ";
  if (error.includes("Validation error")) {
    const i = error.indexOf(marker);
    const rest = i >= 0 ? error.slice(i + marker.length).trim() : "";
    return rest || "Invalid folder name";
  }
  return error;
}

/** Creates a folder at the top level. */
export function FolderDialog({ onClose }: { onClose: () => void }) {
  const id = useId();
  const [name, setName] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const cancel = useCallback(() => {
    if (!busy) onClose();
  }, [busy, onClose]);

  const submit = async () => {
    if (busy) return;
    const trimmed = name.trim();
    if (!trimmed) {
      setError("Folder name is required");
      return;
    }
    setBusy(true);
    setError(null);
    const { addFolder, addToast, addLog } = useAppStore.getState();
    try {
      const folder = await createFolder(trimmed, null);
      addFolder(folder);
      addToast("success", "Folder created successfully");
      addLog("success", `Folder "${trimmed}" created successfully`);
      onClose();
    } catch (e) {
      const text = errorText(e);
      addToast("error", text.includes("already exists") ? nameTaken : `Failed to create folder: ${text}`);
      addLog("error", `Failed to create folder: ${text}`);
      setError(folderErrorMessage(text));
      setBusy(false);
    }
  };

  return (
    <Modal
      title="Create New Folder"
      icon={<FolderPlus size={20} />}
      subtitle="Organize your servers"
      className="modal servers-modal"
      onBackdropPress={cancel}
      onEscape={cancel}
    >
      <form
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <div className="field">
          <label htmlFor={`${id}-name`}>Folder Name</label>
          <input
            id={`${id}-name`}
            className={error ? "input invalid" : "input"}
            placeholder="e.g., Production Servers"
            value={name}
            onChange={(e) => {
              setName(e.target.value);
              setError(null);
            }}
            readOnly={busy}
            aria-invalid={!!error}
            aria-describedby={error ? `${id}-error` : undefined}
            autoComplete="off"
          />
          {error && (
            <p id={`${id}-error`} className="error-text" role="alert">
              {error}
            </p>
          )}
        </div>
        <div className="modal-actions">
          <button type="button" className="btn btn-secondary" onClick={cancel} disabled={busy}>
            Cancel
          </button>
          <button type="submit" className="btn btn-primary" disabled={busy}>
            Create Folder
          </button>
        </div>
      </form>
    </Modal>
  );
}
