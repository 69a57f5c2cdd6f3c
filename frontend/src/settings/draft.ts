import type { AppPreferences } from "../store/preferences";
import type { PreferenceErrors } from "./validatePreferences";

// Theme, accent and zoom are applied the moment they are chosen, so only the
// fields below wait for "Save".
export type SettingsDraft = Pick<
  AppPreferences,
  | "autosaveDelay"
  | "autoLockTimeout"
  | "autoLockEnabled"
  | "externalEditorEnabled"
  | "externalEditorType"
  | "externalEditorCustomCommand"
  | "externalEditorAutoSync"
>;

export function draftOf(p: AppPreferences): SettingsDraft {
  return {
    autosaveDelay: p.autosaveDelay,
    autoLockTimeout: p.autoLockTimeout,
    autoLockEnabled: p.autoLockEnabled,
    externalEditorEnabled: p.externalEditorEnabled,
    externalEditorType: p.externalEditorType,
    externalEditorCustomCommand: p.externalEditorCustomCommand,
    externalEditorAutoSync: p.externalEditorAutoSync,
  };
}

export interface DraftPageProps {
  draft: SettingsDraft;
  errors: PreferenceErrors;
  onChange: (changes: Partial<SettingsDraft>) => void;
}
