import { Server as ServerIcon } from "lucide-react";
import { useId, useMemo, useRef } from "react";
import type { Server } from "../api/types";
import { Modal } from "../components/Modal";
import { useAppStore } from "../store/appStore";
import { AuthFields } from "./AuthFields";
import { ConnectionFields } from "./ConnectionFields";
import { TextField } from "./formFields";
import { folderOptions } from "./treeModel";
import { useServerForm } from "./useServerForm";
import "./servers.css";

interface Props {
  /** The server to edit; without one the form adds a server. */
  server?: Server;
  /** The folder a new server goes into. */
  folderId?: string | null;
  onClose: () => void;
}

export function ServerForm({ server, folderId = null, onClose }: Props) {
  const id = useId();
  const ref = useRef<HTMLDivElement>(null);
  const editing = !!server;
  const folders = useAppStore((s) => s.folders);
  const options = useMemo(() => folderOptions(folders), [folders]);
  const { form, errors, failure, busy, set, changeProtocol, submit, cancel } = useServerForm(ref, server, folderId, onClose);
  const fields = { id, form, errors, set };

  return (
    <Modal
      title={editing ? "Edit Server" : "Add New Server"}
      icon={<ServerIcon size={20} />}
      subtitle={editing ? "Update server connection details" : "Configure SSH connection settings"}
      className="modal servers-modal server-form"
      dialogRef={ref}
      onEscape={cancel}
    >
      <form
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <fieldset disabled={busy} className="server-form-body">
          <div className="field">
            <label htmlFor={`${id}-folder`}>Folder (Optional)</label>
            <select
              id={`${id}-folder`}
              className="input"
              value={form.folderId ?? ""}
              onChange={(e) => set("folderId", e.target.value || null)}
            >
              <option value="">No Folder (Root)</option>
              {options.map((o) => (
                <option key={o.id} value={o.id}>
                  {o.label}
                </option>
              ))}
            </select>
            <span className="hint">Choose a folder to organize your servers</span>
          </div>

          <TextField {...fields} field="name" label="Server Name" placeholder="My Production Server" autoComplete="off" />

          <ConnectionFields {...fields} onProtocol={changeProtocol} />
          <AuthFields {...fields} server={server} />
        </fieldset>

        {failure && (
          <p className="error-text" role="alert">
            {failure}
          </p>
        )}
        <div className="modal-actions">
          <button type="button" className="btn btn-secondary" onClick={cancel} disabled={busy}>
            Cancel
          </button>
          <button type="submit" className="btn btn-primary" disabled={busy}>
            {editing ? "Update Server" : "Create Server"}
          </button>
        </div>
      </form>
    </Modal>
  );
}
