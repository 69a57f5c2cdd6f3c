import { Check, Copy, Download, Eye, EyeOff, KeyRound } from "lucide-react";
import { useState } from "react";
import { errorText } from "../api/bridge";
import { saveDialog, writeTextFile } from "../api/shell";
import { sshKeygenGenerate } from "../api/tools";
import type { SSHKeyGenOptions, SSHKeyPair } from "../api/types";
import { useAppStore } from "../store/appStore";
import { InputField } from "./InputField";
import { defaultKeyOptions, keyFileName, keygenFailure, keyTypes, passphraseStrength, rsaSizes } from "./keyGenModel";
import { useCopied } from "./useCopied";

const toast = (type: "success" | "error", message: string) => useAppStore.getState().addToast(type, message);

type Half = "Private" | "Public";

function KeyBlock({
  half,
  text,
  copied,
  onCopy,
  onDownload,
}: {
  half: Half;
  text: string;
  copied: boolean;
  onCopy: () => void;
  onDownload: () => void;
}) {
  return (
    <div className="key-block">
      <div className="key-block-head">
        <strong>{half} Key</strong>
        {half === "Private" && <span className="key-warning">Keep Secure!</span>}
        <div className="key-block-actions">
          <button className="btn btn-secondary" onClick={onCopy}>
            {copied ? <Check size={14} /> : <Copy size={14} />}
            {copied ? "Copied!" : "Copy"}
          </button>
          <button className="btn btn-secondary" onClick={onDownload}>
            <Download size={14} />
            Download
          </button>
        </div>
      </div>
      <textarea className="input key-text" readOnly aria-label={`${half} Key`} value={text} rows={half === "Private" ? 8 : 3} />
    </div>
  );
}

export function KeyGenPage() {
  const [options, setOptions] = useState<SSHKeyGenOptions>(defaultKeyOptions);
  const [confirmation, setConfirmation] = useState("");
  const [showPassphrase, setShowPassphrase] = useState(false);
  const [busy, setBusy] = useState(false);
  const [keys, setKeys] = useState<SSHKeyPair | null>(null);
  const { copied, mark } = useCopied();
  const set = (patch: Partial<SSHKeyGenOptions>) => setOptions((o) => ({ ...o, ...patch }));
  const passphrase = options.passphrase ?? "";
  const strength = passphraseStrength(passphrase);
  const mismatch = passphrase !== "" && passphrase !== confirmation;

  const generate = async () => {
    if (mismatch) {
      toast("error", "Passphrases do not match");
      return;
    }
    setBusy(true);
    try {
      setKeys(await sshKeygenGenerate(options));
      toast("success", "SSH key pair generated successfully");
      setConfirmation("");
    } catch (e) {
      toast("error", keygenFailure(errorText(e)));
    } finally {
      setBusy(false);
    }
  };

  const copy = async (half: Half, text: string) => {
    try {
      await navigator.clipboard.writeText(text);
      mark(half);
      toast("success", `${half} key copied to clipboard`);
    } catch {
      toast("error", "Failed to copy to clipboard");
    }
  };

  const download = async (half: Half, text: string) => {
    const isPrivate = half === "Private";
    try {
      const path = await saveDialog({
        defaultPath: keyFileName(isPrivate),
        filters: [{ name: "SSH Key", extensions: [isPrivate ? "" : "pub"] }],
      });
      if (!path) return;
      await writeTextFile(path, text);
      toast("success", `${half} key saved successfully`);
    } catch {
      toast("error", "Failed to save file");
    }
  };

  return (
    <div className="tools-page">
      <section className="tools-card" aria-label="Key Configuration">
        <h3>Key Configuration</h3>
        <div className="field">
          <label htmlFor="kg-type">Key Type:</label>
          <select id="kg-type" className="input" value={options.keyType} onChange={(e) => set({ keyType: e.target.value })}>
            {keyTypes.map((t) => (
              <option key={t.value} value={t.value}>
                {t.label}
              </option>
            ))}
          </select>
          <span className="hint">{keyTypes.find((t) => t.value === options.keyType)?.hint}</span>
        </div>
        {options.keyType === "rsa" && (
          <div className="field">
            <label htmlFor="kg-size">Key Size:</label>
            <select
              id="kg-size"
              className="input"
              value={options.keySize ?? 4096}
              onChange={(e) => set({ keySize: Number(e.target.value) })}
            >
              {rsaSizes.map((s) => (
                <option key={s.value} value={s.value}>
                  {s.label}
                </option>
              ))}
            </select>
          </div>
        )}
        <InputField
          id="kg-comment"
          label="Comment (optional):"
          placeholder="user@hostname"
          value={options.comment ?? ""}
          onChange={(e) => set({ comment: e.target.value })}
        />
        <div className="field">
          <label htmlFor="kg-pass">Passphrase (optional):</label>
          <div className="tools-inline">
            <input
              id="kg-pass"
              className="input"
              type={showPassphrase ? "text" : "password"}
              placeholder="Enter passphrase"
              value={passphrase}
              onChange={(e) => set({ passphrase: e.target.value })}
            />
            <button
              type="button"
              className="btn btn-ghost"
              aria-label={showPassphrase ? "Hide passphrase" : "Show passphrase"}
              onClick={() => setShowPassphrase((s) => !s)}
            >
              {showPassphrase ? <EyeOff size={14} /> : <Eye size={14} />}
            </button>
          </div>
          {passphrase && (
            <div className="tools-strength">
              <span>
                Strength: <strong>{strength.label}</strong>
              </span>
              <div className="tools-bar">
                <div className={`tools-bar-fill bg-${strength.tone}`} style={{ width: `${strength.percent}%` }} />
              </div>
            </div>
          )}
        </div>
        {passphrase && (
          <div className="field">
            <label htmlFor="kg-confirm">Confirm Passphrase:</label>
            <input
              id="kg-confirm"
              className="input"
              type={showPassphrase ? "text" : "password"}
              placeholder="Confirm passphrase"
              value={confirmation}
              onChange={(e) => setConfirmation(e.target.value)}
            />
            {mismatch && <span className="status-error">Passphrases do not match</span>}
          </div>
        )}
        <button className="btn btn-primary" disabled={busy} onClick={() => void generate()}>
          <KeyRound size={14} />
          {busy ? "Generating..." : "Generate SSH Key Pair"}
        </button>
      </section>
      {keys && (
        <section className="tools-card" aria-label="Generated Keys">
          <h3>Generated Keys</h3>
          <KeyBlock
            half="Private"
            text={keys.privateKey}
            copied={copied === "Private"}
            onCopy={() => void copy("Private", keys.privateKey)}
            onDownload={() => void download("Private", keys.privateKey)}
          />
          <KeyBlock
            half="Public"
            text={keys.publicKey}
            copied={copied === "Public"}
            onCopy={() => void copy("Public", keys.publicKey)}
            onDownload={() => void download("Public", keys.publicKey)}
          />
          <div className="key-fingerprint">
            <strong>🔍 Fingerprint</strong>
            <code>{keys.fingerprint}</code>
          </div>
        </section>
      )}
    </div>
  );
}
