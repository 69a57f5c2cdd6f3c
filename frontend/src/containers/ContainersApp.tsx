import { type LucideIcon, ClipboardPaste, Copy, FileLock2, FilePlus, FolderOpen, FolderPlus, KeyRound, Lock, Trash2, Unlock, X } from "lucide-react";
import { useState } from "react";
import { errorText } from "../api/bridge";
import { decryptCommand, encryptCommand } from "../api/containers";
import { messageDialog, openDialog, saveDialog } from "../api/shell";
import { readClipboardText } from "../lib/clipboard";
import { useAppStore } from "../store/appStore";
import { RecoveryKey } from "./RecoveryKey";
import "./containers.css";

const filters = [{ name: "Quorvex", extensions: ["enc.q7"] }];

const toast = (type: "info" | "error" | "success", message: string) => useAppStore.getState().addToast(type, message);

/** Tells of a failed run twice: a toast, and a message box that waits for the user. */
async function reportFailure(message: string) {
  toast("error", message);
  try {
    await messageDialog(message, { title: "Error", kind: "error" });
  } catch {
    // The toast already told.
  }
}

interface PathRowProps {
  label: string;
  placeholder: string;
  value: string;
  onChange: (value: string) => void;
  /** The button beside the field: a picker, or the paste. */
  action: string;
  icon: LucideIcon;
  disabled: boolean;
  onAction: () => void;
}

function PathRow({ label, placeholder, value, onChange, action, icon: Icon, disabled, onAction }: PathRowProps) {
  return (
    <div className="containers-row">
      <input aria-label={label} placeholder={placeholder} autoComplete="off" value={value} onChange={(e) => onChange(e.target.value)} />
      <button className="btn btn-secondary" aria-label={action} title={action} disabled={disabled} onClick={onAction}>
        <Icon size={14} />
      </button>
    </div>
  );
}

interface ActionsProps {
  run: () => void;
  clear: () => void;
  busy: boolean;
  icon: LucideIcon;
  label: string;
  busyLabel: string;
}

function FormActions({ run, clear, busy, icon: Icon, label, busyLabel }: ActionsProps) {
  return (
    <div className="containers-buttons">
      <button className="btn btn-primary" disabled={busy} onClick={run}>
        <Icon size={14} /> {busy ? busyLabel : label}
      </button>
      <button className="btn btn-secondary" disabled={busy} onClick={clear}>
        <Trash2 size={14} /> Clear
      </button>
    </div>
  );
}

/** A chosen source, and whether it was chosen as a folder. */
interface SourceItem {
  path: string;
  directory: boolean;
}

const itemCount = (n: number) => `${n} ${n === 1 ? "Item" : "Items"}`;

export const lastSegment = (path: string) => path.split(/[\\/]/).filter(Boolean).pop() ?? path;

function EncryptForm() {
  const [items, setItems] = useState<SourceItem[]>([]);
  const [output, setOutput] = useState("");
  const [busy, setBusy] = useState(false);
  const [key, setKey] = useState<string | null>(null);

  const pick = async (directory: boolean) => {
    try {
      const chosen = directory ? await openDialog({ directory: true }) : await openDialog({ multiple: true });
      if (chosen) setItems((all) => [...all, ...(Array.isArray(chosen) ? chosen : [chosen]).map((path) => ({ path, directory }))]);
    } catch (e) {
      toast("error", `Failed to open ${directory ? "folder" : "file"} dialog: ${errorText(e)}`);
    }
  };
  const browse = async () => {
    try {
      const chosen = await saveDialog({ filters });
      if (chosen) setOutput(chosen);
    } catch (e) {
      toast("error", `Failed to open dialog: ${errorText(e)}`);
    }
  };
  const run = async () => {
    if (items.length === 0) return toast("error", "Please select files or folders to encrypt");
    setBusy(true);
    try {
      setKey(await encryptCommand(items.map((i) => i.path), output.trim() === "" ? null : output));
      toast("success", "Encryption complete!");
    } catch (e) {
      await reportFailure(`Encryption failed: ${errorText(e)}`);
    } finally {
      setBusy(false);
    }
  };
  const copyKey = async () => {
    if (key === null) return;
    try {
      await navigator.clipboard.writeText(key);
      toast("success", "Code copied to clipboard");
    } catch {
      toast("error", "Failed to copy");
    }
  };
  const clear = () => {
    setItems([]);
    setOutput("");
    setKey(null);
  };

  return (
    <div className="containers-form">
      <section>
        <h3>
          <FolderOpen size={16} /> Source Files &amp; Folders
        </h3>
        <div className="containers-buttons">
          <button className="btn btn-secondary" disabled={busy} onClick={() => void pick(false)}>
            <FilePlus size={14} /> Add Files
          </button>
          <button className="btn btn-secondary" disabled={busy} onClick={() => void pick(true)}>
            <FolderPlus size={14} /> Add Folder
          </button>
        </div>
      </section>
      <section aria-label="Selected Items">
        <h3>
          <FileLock2 size={16} /> Selected Items <span className="containers-count">{itemCount(items.length)}</span>
        </h3>
        <ul className="containers-items">
          {items.map(({ path, directory }, i) => (
            <li key={`${i}-${path}`} title={path}>
              <span aria-hidden="true">{directory ? "📁" : "📄"}</span>
              <span className="containers-name">{lastSegment(path)}</span>
              <button
                className="icon-btn small"
                aria-label={`Remove ${lastSegment(path)}`}
                disabled={busy}
                onClick={() => setItems((all) => all.filter((_, j) => j !== i))}
              >
                <X size={12} />
              </button>
            </li>
          ))}
        </ul>
      </section>
      <section>
        <h3>
          <Lock size={16} /> Output File
        </h3>
        <PathRow label="Output File" placeholder="Output path (e.g. archive.enc.q7)" value={output} onChange={setOutput} action="Browse output file" icon={FolderOpen} disabled={busy} onAction={() => void browse()} />
      </section>
      <FormActions run={() => void run()} clear={clear} busy={busy} icon={Lock} label="Proceed Encryption" busyLabel="Processing..." />
      {key !== null && (
        <section className="containers-result" aria-label="Encryption Complete">
          <h3>
            <KeyRound size={16} /> Encryption Complete
          </h3>
          <p className="containers-warning">Recovery Key (SAVE THIS SECURELY!)</p>
          <RecoveryKey value={key} />
          <button className="btn btn-secondary" onClick={() => void copyKey()}>
            <Copy size={14} /> Copy Key
          </button>
        </section>
      )}
    </div>
  );
}

function DecryptForm() {
  const [container, setContainer] = useState("");
  const [code, setCode] = useState("");
  const [output, setOutput] = useState("");
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState<string | null>(null);

  const browse = async (directory: boolean) => {
    try {
      const chosen = directory ? await openDialog({ directory: true }) : await openDialog({ filters });
      if (chosen) (directory ? setOutput : setContainer)(chosen);
    } catch (e) {
      toast("error", `Failed to open ${directory ? "folder" : "file"} dialog: ${errorText(e)}`);
    }
  };
  const paste = async () => {
    try {
      setCode(await readClipboardText());
    } catch {
      toast("error", "Failed to read clipboard");
    }
  };
  const run = async () => {
    if (container.trim() === "") return toast("error", "Please select a Quorvex to decrypt");
    if (code === "") return toast("error", "Please enter the security code");
    setBusy(true);
    const target = output.trim() === "" ? null : output;
    try {
      await decryptCommand(container, target, code);
      setDone(target ?? "Same directory as source");
      toast("success", "Decryption complete!");
    } catch (e) {
      await reportFailure(`Decryption failed: ${errorText(e)}`);
    } finally {
      setBusy(false);
    }
  };
  const clear = () => {
    setContainer("");
    setCode("");
    setOutput("");
    setDone(null);
  };

  return (
    <div className="containers-form">
      <section>
        <h3>
          <FileLock2 size={16} /> Quorvex
        </h3>
        <PathRow label="Quorvex" placeholder="Choose Quorvex..." value={container} onChange={setContainer} action="Browse container" icon={FolderOpen} disabled={busy} onAction={() => void browse(false)} />
      </section>
      <section>
        <h3>
          <KeyRound size={16} /> Security Code
        </h3>
        <PathRow label="Security Code" placeholder="Enter security code" value={code} onChange={setCode} action="Paste security code" icon={ClipboardPaste} disabled={busy} onAction={() => void paste()} />
      </section>
      <section>
        <h3>
          <FolderOpen size={16} /> Extract To
        </h3>
        <PathRow label="Extract To" placeholder="Extraction path (optional)" value={output} onChange={setOutput} action="Browse extraction folder" icon={FolderOpen} disabled={busy} onAction={() => void browse(true)} />
      </section>
      <FormActions run={() => void run()} clear={clear} busy={busy} icon={Unlock} label="Proceed" busyLabel="Extracting..." />
      {done !== null && (
        <section className="containers-result" aria-label="Extraction Complete">
          <h3>
            <Unlock size={16} /> Extraction Complete
          </h3>
          <p className="hint">Extracted To</p>
          <code className="containers-key">{done}</code>
        </section>
      )}
    </div>
  );
}

/** Encrypts chosen files and folders into a container, and restores one with its recovery key. */
export function ContainersApp() {
  const [mode, setMode] = useState<"encrypt" | "decrypt">("encrypt");
  return (
    <div className="containers-app">
      <div className="containers-card">
        <h1>
          Quorvex<span className="containers-accent">-Q7</span>
        </h1>
        <div className={`containers-switch ${mode}`} role="tablist">
          <span className="containers-slider" aria-hidden="true" />
          <button role="tab" aria-selected={mode === "encrypt"} onClick={() => setMode("encrypt")}>
            <Lock size={14} /> Encrypt
          </button>
          <button role="tab" aria-selected={mode === "decrypt"} onClick={() => setMode("decrypt")}>
            <Unlock size={14} /> Decrypt
          </button>
        </div>
        {mode === "encrypt" ? <EncryptForm /> : <DecryptForm />}
      </div>
    </div>
  );
}
