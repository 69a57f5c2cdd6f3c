import { Lock, LockKeyhole } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { authenticate } from "../api/profiles";
import { Modal } from "../components/Modal";
import { useAppStore } from "../store/appStore";
import { AuthCard, AuthScreen } from "./AuthScreen";
import { ProfileAvatar } from "./ProfileList";
import "./auth.css";
import { FormError } from "../components/FormError";

/** Covers the main view, which stays mounted so sessions and transfers keep running underneath. */
export function LockScreen() {
  const profileName = useAppStore((s) => s.profileName) ?? "User";
  const setLocked = useAppStore((s) => s.setLocked);
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!busy) inputRef.current?.focus();
  }, [busy]);

  // Nothing underneath may take the keyboard while locked (a terminal grabbing
  // focus would otherwise receive the keys typed here).
  useEffect(() => {
    const onFocusIn = (e: FocusEvent) => {
      const root = rootRef.current;
      if (root && e.target instanceof Node && !root.contains(e.target)) inputRef.current?.focus();
    };
    document.addEventListener("focusin", onFocusIn);
    return () => document.removeEventListener("focusin", onFocusIn);
  }, []);

  const unlock = async () => {
    if (busy) return;
    if (!password) {
      setError("Please enter your password");
      return;
    }
    setBusy(true);
    setError(null);
    try {
      if (await authenticate(password)) {
        setLocked(false);
        return;
      }
      setError("Incorrect password");
    } catch {
      setError("Failed to verify password");
    } finally {
      setPassword("");
      setBusy(false);
    }
  };

  return (
    <Modal title="Session Locked" titleHidden backdrop={false} className="lock-overlay" dialogRef={rootRef} focusFirst={false}>
      <AuthScreen className="lock-screen">
        <AuthCard>
          <div className="lock-avatar">
            <ProfileAvatar name={profileName} large />
            <span className="lock-badge">
              <Lock size={12} />
            </span>
          </div>
          <p className="lock-name">{profileName}</p>
          <h1 className="auth-title">Session Locked</h1>
          <p className="auth-subtitle">
            Enter Password to Continue
            <br />
            <span className="hint">Your work is protected and will resume after unlock</span>
          </p>
          <form
            onSubmit={(e) => {
              e.preventDefault();
              void unlock();
            }}
            noValidate
          >
            <div className="field">
              <label htmlFor="lock-password">Master Password</label>
              <input
                id="lock-password"
                ref={inputRef}
                className="input input-lg"
                type="password"
                placeholder="••••••••"
                value={password}
                onChange={(e) => setPassword(e.target.value)}
                disabled={busy}
                autoComplete="current-password"
              />
            </div>
            <FormError message={error} />
            <button type="submit" className="btn btn-primary btn-block auth-submit" disabled={busy}>
              <LockKeyhole size={16} />
              {busy ? "Unlocking..." : "Unlock Application"}
            </button>
          </form>
          <p className="lock-active">
            <span className="lock-dot" aria-hidden="true" />
            All workspaces and sessions remain active
          </p>
          <p className="hint auth-hint">
            Press <kbd>Enter</kbd> to unlock
          </p>
        </AuthCard>
      </AuthScreen>
    </Modal>
  );
}
