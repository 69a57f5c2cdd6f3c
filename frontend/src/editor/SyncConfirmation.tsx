import { FileWarning } from "lucide-react";
import { useState } from "react";
import { Modal } from "../components/Modal";
import type { SyncConfirmationInlineProps } from "../components/featureViews";
import { useAppStore } from "../store/appStore";
import { announceRemoteSave } from "../store/remoteSaves";
import type { SyncConfirmation } from "../store/externalEditorSlice";
import { logDiscarded, uploadExternalFile } from "./externalSync";
import "./externalFiles.css";

function Question({ confirmation }: { confirmation: SyncConfirmation }) {
  return (
    <>
      <p className="sync-file-name">{confirmation.fileName}</p>
      <p>This file has been modified in your external editor. Would you like to upload the changes to the server?</p>
      <div className="sync-remote">
        <span className="hint">Remote Path:</span> <code>{confirmation.remotePath}</code>
      </div>
      <p className="hint">Rejecting will discard the changes. The file will remain in your external editor.</p>
    </>
  );
}

function Buttons({ busy, onReject, onAccept }: { busy: boolean; onReject: () => void; onAccept: () => void }) {
  return (
    <div className="modal-actions">
      <button className="btn btn-secondary" onClick={onReject} disabled={busy}>
        Reject Changes
      </button>
      <button className="btn btn-primary" onClick={onAccept} disabled={busy}>
        Accept & Upload
      </button>
    </div>
  );
}

/** The main view's question for a pending upload; it stays open when the upload fails. */
export function SyncConfirmationModal() {
  const confirmation = useAppStore((s) => s.syncConfirmation);
  const [busy, setBusy] = useState(false);
  if (!confirmation) return null;
  const { fileId, fileName } = confirmation;

  const reject = () => {
    if (busy) return;
    const { addToast, setSyncConfirmation } = useAppStore.getState();
    logDiscarded(fileName);
    addToast("info", "Changes discarded");
    setSyncConfirmation(null);
  };
  const accept = async () => {
    setBusy(true);
    const error = await uploadExternalFile(fileId, fileName);
    setBusy(false);
    const { addToast, setSyncConfirmation, refreshExternalFiles, syncConfirmation } = useAppStore.getState();
    if (error !== null) {
      addToast("error", `Failed to upload "${fileName}": ${error}`);
      return;
    }
    addToast("success", `"${fileName}" uploaded successfully`);
    refreshExternalFiles();
    // A file manager showing the file's folder lists it again (size, time).
    announceRemoteSave(confirmation.sessionId, confirmation.remotePath);
    // A newer change that arrived meanwhile keeps its own question.
    if (syncConfirmation === confirmation) setSyncConfirmation(null);
  };

  return (
    <Modal
      title="File Modified in External Editor"
      icon={<FileWarning size={18} />}
      tone="warning"
      onClose={reject}
      onEscape={reject}
    >
      <Question confirmation={confirmation} />
      <Buttons busy={busy} onReject={reject} onAccept={() => void accept()} />
    </Modal>
  );
}

/** The same question inside a view of the file's workspace; answering here settles it. */
export function SyncConfirmationInline({ workspaceId, onUploaded }: SyncConfirmationInlineProps) {
  const confirmation = useAppStore((s) => s.syncConfirmation);
  if (!confirmation || confirmation.workspaceId !== workspaceId) return null;
  const { fileId, fileName } = confirmation;

  const reject = () => {
    logDiscarded(fileName);
    useAppStore.getState().setSyncConfirmation(null);
  };
  const accept = async () => {
    useAppStore.getState().setSyncConfirmation(null);
    if ((await uploadExternalFile(fileId, fileName)) !== null) return;
    onUploaded();
    useAppStore.getState().refreshExternalFiles();
  };

  return (
    <div className="sync-inline" role="region" aria-label="File Modified in External Editor">
      <h3>
        <FileWarning size={16} /> File Modified in External Editor
      </h3>
      <Question confirmation={confirmation} />
      <Buttons busy={false} onReject={reject} onAccept={() => void accept()} />
    </div>
  );
}
