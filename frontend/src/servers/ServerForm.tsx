import { Server as ServerIcon } from "lucide-react";
import { useCallback, useEffect, useId, useMemo, useRef, useState } from "react";
import { errorText } from "../api/bridge";
import { createServer, updateServer } from "../api/servers";
import type { AuthType, Server } from "../api/types";
import { Modal } from "../components/Modal";
import { NumberInput } from "../components/NumberInput";
import { useAppStore } from "../store/appStore";
import {
  editServerForm,
  type FormProtocol,
  newServerForm,
  type ServerFormErrors,
  type ServerFormState,
  serverFormOutput,
  validateServerForm,
  withProtocol,
  secretRequired,
} from "./serverFormModel";
import { folderOptions } from "./treeModel";
import "./servers.css";

interface Props {
  /** The server to edit; without one the form adds a server. */
  server?: Server;
  /** The folder a new server goes into. */
  folderId?: string | null;
  onClose: () => void;
}

const protocolNotes: Record<FormProtocol, string> = {
  ssh: "✓ Secure terminal and file transfer",
  ftp: "⚠️ Unencrypted file transfer (not recommended)",
  ftps: "✓ Secure file transfer with SSL/TLS",
};

const keyPlaceholder = "-----BEGIN OPENSSH PRIVATE KEY-----\n...\n-----END OPENSSH PRIVATE KEY-----";

export function ServerForm({ server, folderId = null, onClose }: Props) {
  const id = useId();
  const ref = useRef<HTMLDivElement>(null);
  const editing = !!server;
  const folders = useAppStore((s) => s.folders);
  const options = useMemo(() => folderOptions(folders), [folders]);
  const [form, setForm] = useState<ServerFormState>(() => (server ? editServerForm(server) : newServerForm(folderId)));
  const [errors, setErrors] = useState<ServerFormErrors>({});
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // Bumped by each refused submit: the first field with an error is brought into view and focused.
  const [refusals, setRefusals] = useState(0);

  useEffect(() => {
    if (refusals === 0) return;
    const first = ref.current?.querySelector<HTMLElement>('[aria-invalid="true"]');
    first?.scrollIntoView?.({ block: "center" });
    first?.focus({ preventScroll: true });
  }, [refusals]);

  const cancel = useCallback(() => {
    if (!busy) onClose();
  }, [busy, onClose]);

  const set = <K extends keyof ServerFormState>(key: K, value: ServerFormState[K]) => {
    setForm((f) => ({ ...f, [key]: value }));
    if (key in errors) setErrors((e) => ({ ...e, [key]: undefined }));
  };

  const changeProtocol = (protocol: FormProtocol) => {
    const next = withProtocol(form, protocol);
    setForm(next);
    setErrors((e) => ({ ...e, port: undefined }));
  };

  const submit = async () => {
    if (busy) return;
    const found = validateServerForm(form, server);
    setErrors(found);
    if (Object.keys(found).length > 0) {
      setRefusals((n) => n + 1);
      return;
    }
    const store = useAppStore.getState();
    if (!store.sessionAlive) {
      store.addToast("error", "Session expired. Please login again.");
      store.addLog("error", "Failed to save server: Session expired");
      return;
    }
    const input = serverFormOutput(form);
    const action = editing ? "update" : "create";
    setBusy(true);
    setFailure(null);
    try {
      if (server) {
        const saved = await updateServer(server.id, input);
        useAppStore.getState().updateServer(server.id, saved);
        store.addToast("success", "Server updated successfully");
        store.addLog("success", `Server "${input.name}" updated successfully`);
      } else {
        const saved = await createServer(input);
        useAppStore.getState().addServer(saved);
        store.addToast("success", "Server created successfully");
        store.addLog("success", `Server "${input.name}" created successfully`);
      }
      onClose();
    } catch (e) {
      const text = errorText(e);
      store.addToast("error", `Failed to ${action} server`);
      store.addLog("error", `Failed to ${action} server: ${text}`);
      setFailure(text);
      setBusy(false);
    }
  };

  const fieldError = (field: keyof ServerFormErrors) =>
    errors[field] ? (
      <p id={`${id}-${field}-error`} className="error-text" role="alert">
        {errors[field]}
      </p>
    ) : null;
  const invalid = (field: keyof ServerFormErrors) => ({
    className: errors[field] ? "input invalid" : "input",
    "aria-invalid": !!errors[field],
    "aria-describedby": errors[field] ? `${id}-${field}-error` : undefined,
  });
  const ssh = form.protocol === "ssh";
  const keepsSecret = !secretRequired(form, server);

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

          <div className="field">
            <label htmlFor={`${id}-name`}>Server Name</label>
            <input
              id={`${id}-name`}
              {...invalid("name")}
              placeholder="My Production Server"
              value={form.name}
              onChange={(e) => set("name", e.target.value)}
              autoComplete="off"
            />
            {fieldError("name")}
          </div>

          <h3 className="server-form-section">Connection Details</h3>
          <div className="field">
            <label htmlFor={`${id}-protocol`}>Protocol</label>
            <select
              id={`${id}-protocol`}
              className="input"
              value={form.protocol}
              onChange={(e) => changeProtocol(e.target.value as FormProtocol)}
            >
              <option value="ssh">SSH (Secure Shell + SFTP)</option>
              <option value="ftp">FTP (File Transfer Protocol)</option>
              <option value="ftps">FTPS (FTP over SSL/TLS)</option>
            </select>
            <span className={form.protocol === "ftp" ? "hint protocol-note warning" : "hint protocol-note"}>
              {protocolNotes[form.protocol]}
            </span>
          </div>

          <div className="server-form-row">
            <div className="field grow">
              <label htmlFor={`${id}-host`}>Host</label>
              <input
                id={`${id}-host`}
                {...invalid("host")}
                placeholder="example.com"
                value={form.host}
                onChange={(e) => set("host", e.target.value)}
                autoComplete="off"
                spellCheck={false}
              />
              {fieldError("host")}
            </div>
            <div className="field port">
              <label htmlFor={`${id}-port`}>Port</label>
              <NumberInput
                id={`${id}-port`}
                {...invalid("port")}
                min={1}
                max={65535}
                value={form.port}
                onValueChange={(port) => set("port", port)}
              />
              {fieldError("port")}
            </div>
          </div>

          <div className="field">
            <label htmlFor={`${id}-username`}>Username</label>
            <input
              id={`${id}-username`}
              {...invalid("username")}
              placeholder="root"
              value={form.username}
              onChange={(e) => set("username", e.target.value)}
              autoComplete="off"
              spellCheck={false}
            />
            {fieldError("username")}
          </div>

          {!ssh && (
            <label className="check-row">
              <input
                type="checkbox"
                checked={form.usePassiveMode}
                onChange={(e) => set("usePassiveMode", e.target.checked)}
              />
              <span>
                <span className="check-title">Use Passive Mode</span>
                <span className="hint">Recommended for connections through firewalls and NAT</span>
              </span>
            </label>
          )}

          <h3 className="server-form-section">Authentication Method</h3>
          <div className="auth-choice" role="radiogroup" aria-label="Authentication Method">
            {(["password", "privateKey"] as AuthType[]).map((type) => {
              const disabled = type === "privateKey" && !ssh;
              return (
                <label key={type} className={`auth-option${form.authType === type ? " selected" : ""}${disabled ? " disabled" : ""}`}>
                  <input
                    type="radio"
                    name={`${id}-auth`}
                    value={type}
                    checked={form.authType === type}
                    disabled={disabled}
                    onChange={() => set("authType", type)}
                  />
                  {type === "password" ? "Password" : "Private Key"}
                  {disabled && <span className="badge">SSH Only</span>}
                </label>
              );
            })}
          </div>
          {!ssh && <p className="hint">ℹ️ FTP/FTPS only supports password authentication</p>}

          {form.authType === "password" ? (
            <div className="field">
              <label htmlFor={`${id}-password`}>Password</label>
              <input
                id={`${id}-password`}
                {...invalid("password")}
                type="password"
                placeholder={keepsSecret ? "Leave empty to keep current password" : "Enter password"}
                value={form.password}
                onChange={(e) => set("password", e.target.value)}
                autoComplete="new-password"
              />
              {fieldError("password")}
            </div>
          ) : (
            <div className="field">
              <label htmlFor={`${id}-key`}>Private Key</label>
              <textarea
                id={`${id}-key`}
                {...invalid("privateKey")}
                className={`${invalid("privateKey").className} key-input`}
                rows={6}
                placeholder={keepsSecret ? "Leave empty to keep current key" : keyPlaceholder}
                value={form.privateKey}
                onChange={(e) => set("privateKey", e.target.value)}
                spellCheck={false}
                autoComplete="off"
              />
              {fieldError("privateKey")}
            </div>
          )}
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
