import { Eye, EyeOff, ShieldCheck } from "lucide-react";
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { authenticate } from "../api/profiles";
import { FormError } from "./FormError";
import { Modal } from "./Modal";
import "./MasterPasswordPrompt.css";

interface Props {
  title?: string;
  message?: string;
  /** Runs once the password has been verified. */
  onConfirm: () => void;
  onCancel: () => void;
}

export function MasterPasswordPrompt({
  title = "Confirm Master Password",
  message = "Please enter your master password to view sensitive information.",
  onConfirm,
  onCancel,
}: Props) {
  const id = useId();
  const inputRef = useRef<HTMLInputElement>(null);
  const [password, setPassword] = useState("");
  const [visible, setVisible] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // Bumped after each failed attempt so the field is focused once it is enabled again.
  const [attempt, setAttempt] = useState(0);

  const cancel = useCallback(() => {
    if (!busy) onCancel();
  }, [busy, onCancel]);
  useEffect(() => {
    inputRef.current?.focus();
  }, [attempt]);

  const fail = (text: string) => {
    setError(text);
    setPassword("");
    setAttempt((n) => n + 1);
  };

  const confirm = async () => {
    if (busy) return;
    if (!password) {
      setError("Password is required");
      inputRef.current?.focus();
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const ok = await authenticate(password);
      setBusy(false);
      if (ok) {
        setPassword("");
        onConfirm();
      } else fail("Incorrect password");
    } catch {
      setBusy(false);
      fail("Failed to verify password");
    }
  };

  // Escape cancels wherever focus is, e.g. after a click moved it off the field.
  return (
    <Modal
      title={title}
      icon={<ShieldCheck size={20} />}
      subtitle="Security verification required"
      className="modal password-prompt"
      onBackdropPress={cancel}
      onEscape={cancel}
      focusFirst={false}
    >
      <p>{message}</p>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void confirm();
        }}
        noValidate
      >
        <div className="field">
          <label htmlFor={`${id}-password`}>Master Password</label>
          <div className="input-with-toggle">
            <input
              id={`${id}-password`}
              ref={inputRef}
              className="input"
              type={visible ? "text" : "password"}
              placeholder="Enter your master password"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
              readOnly={busy}
              autoComplete="current-password"
            />
            <button
              type="button"
              className="icon-btn"
              aria-label={visible ? "Hide password" : "Show password"}
              title={visible ? "Hide password" : "Show password"}
              onClick={() => setVisible((v) => !v)}
            >
              {visible ? <EyeOff size={16} /> : <Eye size={16} />}
            </button>
          </div>
        </div>
        <FormError message={error} />
        <div className="modal-actions">
          <button type="button" className="btn btn-secondary" onClick={cancel} disabled={busy}>
            Cancel
          </button>
          <button type="submit" className="btn btn-primary" disabled={busy}>
            {busy ? "Verifying..." : "Confirm"}
          </button>
        </div>
      </form>
      <p className="hint password-prompt-note">🔒 Your credentials are encrypted and require authentication to view</p>
    </Modal>
  );
}
