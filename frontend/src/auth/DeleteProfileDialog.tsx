import { Trash2 } from "lucide-react";
import { type KeyboardEvent, useCallback, useId, useState } from "react";
import { authenticate, deleteProfile, loadProfile } from "../api/profiles";
import type { ProfileMetadata } from "../api/types";
import { Modal } from "../components/Modal";
import "./auth.css";
import { FormError } from "../components/FormError";

interface Props {
  profile: ProfileMetadata;
  /** `deleted` tells whether the profile is gone. */
  onClose: (deleted: boolean) => void;
}

const removedItems = [
  "All saved servers and connections",
  "All folders and organization",
  "SSH keys and credentials",
  "Terminal sessions and history",
  "All settings and preferences",
  "External editor files",
];

/** Raised by this dialog itself, so its text is shown as it stands. */
class Refusal extends Error {}

export function DeleteProfileDialog({ profile, onClose }: Props) {
  const id = useId();
  const [password, setPassword] = useState("");
  const [typed, setTyped] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const phrase = `yes i like to remove ${profile.displayName}`;
  const matches = typed.toLowerCase() === phrase.toLowerCase();
  const ready = password.length > 0 && matches && !busy;

  const cancel = useCallback(() => {
    if (!busy) onClose(false);
  }, [busy, onClose]);

  const confirm = async () => {
    if (!ready) return;
    setBusy(true);
    setError(null);
    try {
      // The password is checked against the profile being deleted, not the one open before.
      await loadProfile(profile.id);
      if (!(await authenticate(password))) throw new Refusal("Incorrect password");
      await deleteProfile(profile.id);
      onClose(true);
    } catch (e) {
      setError(e instanceof Refusal ? e.message : "Failed to delete profile");
      setPassword("");
      setBusy(false);
    }
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      void confirm();
    }
  };

  return (
    <Modal
      title="Delete Profile"
      icon={<Trash2 size={20} />}
      tone="danger"
      subtitle="This action cannot be undone"
      className="modal auth-modal"
      onEscape={cancel}
    >

      <div className="danger-box">
        <strong>⚠️ Warning: You will lose all data!</strong>
        <p>
          Deleting the profile <strong>{profile.displayName}</strong> will permanently remove:
        </p>
        <ul>
          {removedItems.map((item) => (
            <li key={item}>{item}</li>
          ))}
        </ul>
      </div>
      <p className="auth-note">💾 Make sure you have exported any important data before proceeding.</p>

      <div className="field">
        <label htmlFor={`${id}-password`}>Enter Master Password to Confirm</label>
        <input
          id={`${id}-password`}
          className="input"
          type="password"
          placeholder="Enter your password"
          value={password}
          onChange={(e) => setPassword(e.target.value)}
          onKeyDown={onKeyDown}
          disabled={busy}
        />
      </div>
      <div className="field">
        <label htmlFor={`${id}-phrase`}>Type the following to confirm:</label>
        <code className="confirm-phrase">{phrase}</code>
        <input
          id={`${id}-phrase`}
          className="input"
          placeholder="Type the confirmation text"
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
          onKeyDown={onKeyDown}
          disabled={busy}
          autoComplete="off"
          spellCheck={false}
        />
        {typed && !matches && <span className="error-text">Text does not match. Please type exactly as shown.</span>}
      </div>

      <FormError message={error} />

      <div className="modal-actions">
        <button type="button" className="btn btn-secondary" onClick={cancel} disabled={busy}>
          Cancel
        </button>
        <button type="button" className="btn btn-danger" onClick={() => void confirm()} disabled={!ready}>
          {busy ? "Deleting..." : "Delete Profile"}
        </button>
      </div>
      <p className="hint auth-hint">
        Press <kbd>Enter</kbd> to confirm when ready
      </p>
    </Modal>
  );
}
