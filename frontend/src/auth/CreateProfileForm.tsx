import { ArrowLeft, UserPlus } from "lucide-react";
import { type FormEvent, useId, useState } from "react";
import { errorText } from "../api/bridge";
import { createProfile } from "../api/profiles";
import { useAuthCardClass } from "./cardEntrance";
import { PasswordStrength } from "./PasswordStrength";
import "./auth.css";
import { FormError } from "../components/FormError";

interface Props {
  /** Receives the id of the profile just created. */
  onCreated: (id: string) => void;
  /** Given when there is somewhere to go back to; adds "Cancel" and the back arrow. */
  onCancel?: () => void;
}

function validate(name: string, password: string, confirm: string): string | null {
  if (!name.trim()) return "Profile name cannot be empty";
  if (password.length < 8) return "Password must be at least 8 characters long";
  if (password !== confirm) return "Passwords do not match";
  return null;
}

export function CreateProfileForm({ onCreated, onCancel }: Props) {
  const id = useId();
  const card = useAuthCardClass();
  const [name, setName] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    const problem = validate(name, password, confirm);
    setError(problem);
    if (problem) return;
    setBusy(true);
    try {
      // The name goes as typed: the back end owns its own rules for names.
      const profile = await createProfile(name, password);
      setPassword("");
      setConfirm("");
      onCreated(profile.id);
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <form className={card} onSubmit={submit} noValidate>
      {onCancel && (
        <button type="button" className="icon-btn auth-back" aria-label="Back to profiles" title="Back to profiles" onClick={onCancel}>
          <ArrowLeft size={18} />
        </button>
      )}
      <div className="auth-card-icon">
        <UserPlus size={26} />
      </div>
      <h1 className="auth-title">Create Profile</h1>
      <p className="auth-subtitle">Set up your identity and secure it with a master password.</p>

      <div className="field">
        <label htmlFor={`${id}-name`}>Profile Name</label>
        <input
          id={`${id}-name`}
          className="input"
          placeholder="e.g. Jane Cooper"
          value={name}
          onChange={(e) => setName(e.target.value)}
          autoFocus
          autoComplete="off"
        />
      </div>
      <div className="field">
        <label htmlFor={`${id}-password`}>Master Password</label>
        <input
          id={`${id}-password`}
          className="input"
          type="password"
          placeholder="Enter master password"
          value={password}
          onChange={(e) => setPassword(e.target.value)}
          autoComplete="new-password"
        />
        <PasswordStrength password={password} />
      </div>
      <div className="field">
        <label htmlFor={`${id}-confirm`}>Confirm Password</label>
        <input
          id={`${id}-confirm`}
          className="input"
          type="password"
          placeholder="Confirm master password"
          value={confirm}
          onChange={(e) => setConfirm(e.target.value)}
          autoComplete="new-password"
        />
      </div>

      <div className="auth-note">
        <strong>Important:</strong> This password encrypts all your profile data. If you forget it, you'll lose access
        to all saved connections for this profile.
      </div>

      <FormError message={error} />

      <div className="auth-actions">
        {onCancel && (
          <button type="button" className="btn btn-secondary" onClick={onCancel} disabled={busy}>
            Cancel
          </button>
        )}
        <button type="submit" className="btn btn-primary auth-submit" disabled={busy}>
          {busy ? "Creating..." : "Create Profile"}
        </button>
      </div>
    </form>
  );
}
