import { ArrowLeft, Lock, Plus, Power, Trash2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../api/bridge";
import { authenticate, getProfiles, loadProfile } from "../api/profiles";
import { closeWindow } from "../api/shell";
import type { ProfileMetadata } from "../api/types";
import { useAppStore } from "../store/appStore";
import { AuthCard, AuthScreen, BrandMark } from "./AuthScreen";
import { CreateProfileForm } from "./CreateProfileForm";
import { DeleteProfileDialog } from "./DeleteProfileDialog";
import { ProfileAvatar, ProfileList } from "./ProfileList";
import { sortProfiles } from "./profileOrder";
import { ResetDatabaseDialog } from "./ResetDatabaseDialog";
import "./auth.css";
import { FormError } from "../components/FormError";

type Dialog = "delete" | "reset" | null;

/** `initialProfiles`: the list as already read, drawn at once instead of asked for on mount. */
export function LoginScreen({ initialProfiles }: { initialProfiles?: ProfileMetadata[] }) {
  const setAuthenticated = useAppStore((s) => s.setAuthenticated);
  const [profiles, setProfiles] = useState<ProfileMetadata[]>(() => sortProfiles(initialProfiles ?? []));
  const listGiven = useRef(initialProfiles !== undefined);
  const [selected, setSelected] = useState<ProfileMetadata | null>(null);
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [creating, setCreating] = useState(false);
  const [dialog, setDialog] = useState<Dialog>(null);
  const passwordRef = useRef<HTMLInputElement>(null);

  const reloadProfiles = useCallback(async (): Promise<ProfileMetadata[]> => {
    try {
      const list = sortProfiles(await getProfiles());
      setProfiles(list);
      return list;
    } catch {
      setProfiles([]);
      return [];
    }
  }, []);

  useEffect(() => {
    if (!listGiven.current) void reloadProfiles();
  }, [reloadProfiles]);

  // Focus the field on selection and again after a failed attempt re-enables it.
  useEffect(() => {
    if (selected && !busy) passwordRef.current?.focus();
  }, [selected, busy]);

  const select = async (profile: ProfileMetadata) => {
    try {
      await loadProfile(profile.id);
      setSelected(profile);
      setPassword("");
      setError(null);
    } catch (e) {
      setError(errorText(e));
    }
  };

  const backToList = () => {
    setSelected(null);
    setPassword("");
    setError(null);
  };

  const unlock = async () => {
    if (!selected || busy) return;
    if (!password) {
      setError("Please enter your password");
      return;
    }
    setBusy(true);
    setError(null);
    try {
      if (await authenticate(password)) {
        setAuthenticated(true, selected.displayName);
        return;
      }
      setError("Incorrect password");
    } catch {
      setError("Authentication failed");
    } finally {
      // The typed password is not kept once the call has answered.
      setPassword("");
      setBusy(false);
    }
  };

  const created = async (id: string) => {
    setCreating(false);
    const list = await reloadProfiles();
    const profile = list.find((p) => p.id === id);
    if (profile) await select(profile);
  };

  const dialogClosed = async (deleted: boolean) => {
    setDialog(null);
    if (deleted) {
      backToList();
      await reloadProfiles();
      return;
    }
    // The dialog may have opened (and locked) the profile afresh, or closed it;
    // open the selected one again so the next unlock checks the right profile.
    if (selected) {
      try {
        await loadProfile(selected.id);
      } catch (e) {
        setError(errorText(e));
      }
    }
  };

  const close = () => {
    closeWindow().catch((e) => setError(errorText(e)));
  };

  return (
    <AuthScreen>
      <button
        type="button"
        className="icon-btn auth-close"
        aria-label="Close Application"
        title="Close Application"
        onClick={close}
      >
        <Power size={16} />
      </button>

      {creating ? (
        <CreateProfileForm onCreated={(id) => void created(id)} onCancel={() => setCreating(false)} />
      ) : selected ? (
        <AuthCard>
          <button type="button" className="icon-btn auth-back" aria-label="Back to profiles" title="Back to profiles" onClick={backToList}>
            <ArrowLeft size={18} />
          </button>
          <ProfileAvatar name={selected.displayName} large />
          <h1 className="auth-title">{selected.displayName}</h1>
          <p className="auth-subtitle">Enter your master password to unlock</p>
          <div className="field">
            <input
              ref={passwordRef}
              className="input input-lg"
              type="password"
              aria-label="Master Password"
              placeholder="••••••••"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  void unlock();
                }
              }}
              disabled={busy}
              autoComplete="current-password"
            />
          </div>
          <FormError message={error} />
          <button
            type="button"
            className="btn btn-primary btn-block auth-submit"
            onClick={() => void unlock()}
            disabled={!password || busy}
          >
            <Lock size={16} />
            {busy ? "Unlocking..." : "Unlock Profile"}
          </button>
          <div className="auth-links">
            <button type="button" className="link-btn danger" onClick={() => setDialog("delete")} disabled={busy}>
              <Trash2 size={14} />
              Delete this profile
            </button>
            <button type="button" className="link-btn" onClick={() => setDialog("reset")} disabled={busy}>
              Forgot your password?
            </button>
          </div>
          <p className="hint auth-hint">
            Press <kbd>Enter</kbd> to unlock
          </p>
        </AuthCard>
      ) : (
        <AuthCard>
          <BrandMark />
          <h1 className="auth-title">Welcome Back</h1>
          <p className="auth-subtitle">Select a profile to continue</p>
          <ProfileList profiles={profiles} onSelect={(p) => void select(p)} />
          <FormError message={error} />
          <button
            type="button"
            className="btn btn-secondary btn-block"
            onClick={() => {
              setError(null);
              setCreating(true);
            }}
          >
            <Plus size={16} />
            Add Profile
          </button>
        </AuthCard>
      )}

      {dialog === "delete" && selected && (
        <DeleteProfileDialog profile={selected} onClose={(deleted) => void dialogClosed(deleted)} />
      )}
      {dialog === "reset" && selected && (
        <ResetDatabaseDialog profile={selected} onClose={(deleted) => void dialogClosed(deleted)} />
      )}
    </AuthScreen>
  );
}
