import { Trash2 } from "lucide-react";
import { useState } from "react";
import { errorText } from "../api/bridge";
import { verifyMasterPassword } from "../api/profiles";
import type { VaultProject } from "../api/types";
import { deleteVaultProject, listVaultNotes } from "../api/vault";
import { FormError } from "../components/FormError";
import { Modal } from "../components/Modal";
import { useAppStore } from "../store/appStore";
import { itemApi, itemKinds } from "./kinds";

const WORD = "continue";

/** Counts the project's items for the message; the back end deletes them with the project. */
async function countItems(projectId: string): Promise<number> {
  const lists = await Promise.all([listVaultNotes(projectId), ...itemKinds.map((k) => itemApi[k].list(projectId))]);
  return lists.reduce((n, l) => n + l.length, 0);
}

export function DeleteProjectDialog({ project, onClose, onDeleted }: { project: VaultProject; onClose: () => void; onDeleted: () => void }) {
  const [word, setWord] = useState("");
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const toast = useAppStore((s) => s.addToast);
  const ready = word.toLowerCase() === WORD && password.trim() !== "" && !busy;

  const submit = async () => {
    if (busy) return;
    if (word.toLowerCase() !== WORD) return setError(`You must type "${WORD}" to proceed`);
    if (password.trim() === "") return setError("Password is required");
    setBusy(true);
    setError(null);
    try {
      if (!(await verifyMasterPassword(password))) {
        setError("Incorrect password");
        setBusy(false);
        return;
      }
    } catch (e) {
      setError(errorText(e));
      setBusy(false);
      return;
    }
    try {
      const count = await countItems(project.id);
      await deleteVaultProject(project.id);
      toast("success", `Project "${project.name}" and ${count} related items deleted`);
      onDeleted();
      onClose();
    } catch (e) {
      const message = `Failed to delete project: ${errorText(e)}`;
      setError(message);
      toast("error", message);
      setBusy(false);
    }
  };

  return (
    <Modal
      title="Delete Project"
      subtitle="This action cannot be undone"
      icon={<Trash2 size={20} />}
      tone="danger"
      onClose={onClose}
      onEscape={onClose}
      focusFirst={false}
      className="modal vault-modal"
    >
      <p>You are about to permanently delete:</p>
      <ul className="vault-doomed">
        <li>• Project: {project.name}</li>
        <li>• All notes in this project</li>
        <li>• All credentials in this project</li>
        <li>• All SSH records in this project</li>
        <li>• All API keys in this project</li>
        <li>• All commands in this project</li>
      </ul>
      <div className="vault-form">
        <label>
          <span>
            Type <strong>{WORD}</strong> to proceed
          </span>
          <input autoFocus value={word} placeholder="Type continue" onChange={(e) => setWord(e.target.value)} />
        </label>
        <label>
          Enter your master password
          <input
            type="password"
            value={password}
            placeholder="Master password"
            onChange={(e) => setPassword(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && ready) {
                e.preventDefault();
                void submit();
              }
            }}
          />
        </label>
      </div>
      <FormError message={error} />
      <div className="modal-actions">
        <button type="button" className="btn btn-secondary" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="btn btn-danger" disabled={!ready} onClick={() => void submit()}>
          {busy ? "Deleting..." : "Delete Project"}
        </button>
      </div>
    </Modal>
  );
}
