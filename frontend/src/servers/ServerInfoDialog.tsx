import { Check, Copy, Eye, EyeOff, Info } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../api/bridge";
import { getServerCredentials } from "../api/servers";
import type { Server, ServerCredentials } from "../api/types";
import { MasterPasswordPrompt } from "../components/MasterPasswordPrompt";
import { Modal } from "../components/Modal";
import { isFtpProtocol } from "../lib/protocol";
import { useAppStore } from "../store/appStore";
import "./servers.css";

const protocolLabels: Record<string, string> = {
  ssh: "SSH (Secure)",
  ftp: "FTP (Unencrypted)",
  ftps: "FTPS (Secure)",
};

function CopyButton({ text, what }: { text: string; what: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      setCopied(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), 2000);
    } catch (e) {
      useAppStore.getState().addToast("error", `Failed to copy: ${errorText(e)}`);
    }
  };
  return (
    <button type="button" className="btn btn-ghost btn-small" aria-label={copied ? "Copied!" : `Copy ${what}`} onClick={() => void copy()}>
      {copied ? <Check size={14} /> : <Copy size={14} />}
      {copied ? "Copied!" : "Copy"}
    </button>
  );
}

/** A server's details; its stored secrets show only after the master password is given again. */
export function ServerInfoDialog({ server, onClose }: { server: Server; onClose: () => void }) {
  const [prompting, setPrompting] = useState(false);
  const [loading, setLoading] = useState(false);
  const [credentials, setCredentials] = useState<ServerCredentials | null>(null);
  const [error, setError] = useState<string | null>(null);
  // A reveal that finishes after "Hide" or after the dialog closed must not show anything.
  const request = useRef(0);
  useEffect(() => () => void request.current++, []);

  const close = useCallback(() => {
    if (!prompting) onClose();
  }, [prompting, onClose]);

  const protocol = (server.protocol || "ssh").toLowerCase();
  const ftp = isFtpProtocol(protocol);

  const reveal = async () => {
    setPrompting(false);
    const mine = ++request.current;
    setLoading(true);
    setError(null);
    try {
      const found = await getServerCredentials(server.id);
      if (mine === request.current) setCredentials(found);
    } catch (e) {
      if (mine === request.current) setError(errorText(e));
    } finally {
      if (mine === request.current) setLoading(false);
    }
  };

  const hide = () => {
    request.current++;
    setCredentials(null);
    setError(null);
    setLoading(false);
  };

  // The lock asks for the master password again; a revealed secret does not outlive it.
  useEffect(() => useAppStore.subscribe((s, prev) => s.isLocked && !prev.isLocked && hide()), []);

  const rows: [string, string][] = [
    ["Server Name", server.name],
    ["Host", server.host],
    ["Port", String(server.port)],
    ["Username", server.username],
    ["Protocol", protocolLabels[protocol] ?? server.protocol],
    ["Authentication", server.authType === "privateKey" ? "Private Key" : "Password"],
  ];
  if (ftp) rows.push(["Passive Mode", server.usePassiveMode === false ? "Disabled" : "Enabled"]);
  rows.push(["Connection String", `${protocol}://${server.username}@${server.host}:${server.port}`]);

  const shown = credentials !== null || loading || error !== null;

  return (
    <>
      <Modal
        title="Server Information"
        icon={<Info size={20} />}
        subtitle="Connection details and configuration"
        className="modal servers-modal"
        inert={prompting}
        onEscape={close}
      >
        <dl className="info-list">
          {rows.map(([label, value]) => (
            <div key={label} className="info-row">
              <dt>{label}</dt>
              <dd className={label === "Connection String" ? "mono" : undefined}>{value}</dd>
            </div>
          ))}
        </dl>

        <section className="credentials" aria-label="Credentials">
          <div className="credentials-head">
            <span>Credentials</span>
            {shown ? (
              <button type="button" className="btn btn-ghost btn-small" title="Hide credentials" onClick={hide}>
                <EyeOff size={14} />
                Hide
              </button>
            ) : (
              <button
                type="button"
                className="btn btn-ghost btn-small"
                title="Show credentials (requires master password)"
                onClick={() => setPrompting(true)}
              >
                <Eye size={14} />
                Show
              </button>
            )}
          </div>
          {loading && <p className="hint">Loading...</p>}
          {error && (
            <p className="error-text" role="alert">
              {error}
            </p>
          )}
          {credentials && (
            <>
              {credentials.password != null && (
                <div className="secret">
                  <div className="secret-head">
                    <span>Password</span>
                    <CopyButton text={credentials.password} what="password" />
                  </div>
                  <code className="secret-value">{credentials.password}</code>
                </div>
              )}
              {credentials.privateKey != null && (
                <div className="secret">
                  <div className="secret-head">
                    <span>Private Key</span>
                    <CopyButton text={credentials.privateKey} what="private key" />
                  </div>
                  <pre className="secret-value">{credentials.privateKey}</pre>
                </div>
              )}
            </>
          )}
        </section>

        <div className="modal-actions">
          <button type="button" className="btn btn-secondary" onClick={close}>
            Close
          </button>
        </div>
      </Modal>
      {prompting && (
        <MasterPasswordPrompt
          message="Please enter your master password to view sensitive credentials (password or private key)."
          onConfirm={() => void reveal()}
          onCancel={() => setPrompting(false)}
        />
      )}
    </>
  );
}
