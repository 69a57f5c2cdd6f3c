import { Plus } from "lucide-react";
import { useEffect, useState } from "react";
import { errorText } from "../api/bridge";
import { getProfiles, loadProfile } from "../api/profiles";
import type { ProfileMetadata } from "../api/types";
import { Loading } from "../components/Loading";
import { AuthCard, AuthScreen, BrandMark } from "./AuthScreen";
import { CreateProfileForm } from "./CreateProfileForm";
import { ProfileList } from "./ProfileList";
import { sortProfiles } from "./profileOrder";
import { Tour } from "./Tour";
import "./auth.css";
import { FormError } from "../components/FormError";

type Step = "loading" | "tour" | "create" | "picker";

function ProfilePicker({ onPicked, onAdd }: { onPicked: () => void; onAdd: () => void }) {
  const [profiles, setProfiles] = useState<ProfileMetadata[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let live = true;
    getProfiles()
      .then((list) => live && setProfiles(sortProfiles(list)))
      .catch((e) => {
        if (!live) return;
        setProfiles([]);
        setError(errorText(e));
      });
    return () => {
      live = false;
    };
  }, []);

  const pick = async (profile: ProfileMetadata) => {
    setBusy(true);
    setError(null);
    try {
      await loadProfile(profile.id);
      onPicked();
    } catch (e) {
      setError(errorText(e));
      setBusy(false);
    }
  };

  return (
    <AuthCard>
      <BrandMark />
      <h1 className="auth-title">Welcome Back</h1>
      <p className="auth-subtitle">Select a profile to continue</p>
      {profiles === null ? (
        <Loading text="Loading profiles..." />
      ) : (
        <ProfileList profiles={profiles} onSelect={pick} disabled={busy} />
      )}
      <FormError message={error} />
      <button type="button" className="btn btn-secondary btn-block" onClick={onAdd} disabled={busy}>
        <Plus size={16} />
        Add Profile
      </button>
    </AuthCard>
  );
}

/** Shown while no profile has been unlocked on this machine yet: tour, picker, create-profile form. */
export function FirstRunFlow({ onDone }: { onDone: () => void }) {
  const [step, setStep] = useState<Step>("loading");
  const [hasProfiles, setHasProfiles] = useState(false);

  useEffect(() => {
    let live = true;
    getProfiles()
      .then((list) => {
        if (!live) return;
        setHasProfiles(list.length > 0);
        setStep(list.length > 0 ? "picker" : "tour");
      })
      .catch(() => live && setStep("tour"));
    return () => {
      live = false;
    };
  }, []);

  if (step === "loading") return <Loading />;
  return (
    <AuthScreen>
      {step === "tour" && <Tour onFinish={() => setStep(hasProfiles ? "picker" : "create")} />}
      {step === "picker" && <ProfilePicker onPicked={onDone} onAdd={() => setStep("create")} />}
      {step === "create" && (
        // Without profiles there is nothing to go back to; from the picker there is.
        <CreateProfileForm onCreated={() => onDone()} onCancel={hasProfiles ? () => setStep("picker") : undefined} />
      )}
    </AuthScreen>
  );
}
