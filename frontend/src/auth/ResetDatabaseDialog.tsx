import { RotateCcw } from "lucide-react";
import { useCallback, useState } from "react";
import { deleteProfile, resetDatabase } from "../api/profiles";
import type { ProfileMetadata } from "../api/types";
import { Modal } from "../components/Modal";
import "./auth.css";
import { FormError } from "../components/FormError";

interface Props {
  /** The profile whose password was forgotten; it is the one removed. */
  profile: ProfileMetadata;
  /** `deleted` tells whether the profile is gone (a later step may still have failed). */
  onClose: (deleted: boolean) => void;
}

export function ResetDatabaseDialog({ profile, onClose }: Props) {
  const [busy, setBusy] = useState(false);
  const [deleted, setDeleted] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const cancel = useCallback(() => {
    if (!busy) onClose(deleted);
  }, [busy, deleted, onClose]);
  const confirm = async () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      // A forgotten password cannot be recovered, only its profile's data dropped.
      if (!deleted) {
        await deleteProfile(profile.id);
        setDeleted(true);
      }
      await resetDatabase();
      window.location.reload();
    } catch {
      setError("Failed to reset database");
      setBusy(false);
    }
  };
  // The reset wipes every profile: Cancel holds the focus at first and Enter only presses the focused button.
  return (
    <Modal
      title="Reset Master Password"
      icon={<RotateCcw size={20} />}
      tone="warning"
      className="modal auth-modal"
      onEscape={cancel}
    >
      <div className="danger-box">
        <strong>⚠️ Warning: This action cannot be undone!</strong>
        <p>
          Resetting your master password will delete all saved servers and credentials. You will need to set up a new
          master password and re-add all your servers.
        </p>
      </div>
      <p>Are you sure you want to continue?</p>
      <FormError message={error} />
      <div className="modal-actions">
        <button type="button" className="btn btn-secondary" onClick={cancel} disabled={busy}>
          Cancel
        </button>
        <button type="button" className="btn btn-danger" onClick={() => void confirm()} disabled={busy}>
          Reset Database
        </button>
      </div>
    </Modal>
  );
}
