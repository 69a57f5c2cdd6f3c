import { keys, readJson, writeText } from "./storage";

export type ExternalEditorType = "vscode" | "vscode-insiders" | "sublime" | "atom" | "custom";

export const accentNames = ["red", "pink", "green", "teal", "blue", "sky", "purple", "gold", "slate"] as const;
export type AccentName = (typeof accentNames)[number];

export interface AppPreferences {
  autosaveDelay: number;
  autoLockTimeout: number;
  autoLockEnabled: boolean;
  externalEditorEnabled: boolean;
  externalEditorType: ExternalEditorType;
  externalEditorCustomCommand: string;
  externalEditorAutoSync: boolean;
  zoomLevel: number;
  accentColor: AccentName;
}

export const defaultPreferences: AppPreferences = {
  autosaveDelay: 2000,
  autoLockTimeout: 15,
  autoLockEnabled: false,
  externalEditorEnabled: true,
  externalEditorType: "vscode",
  externalEditorCustomCommand: "",
  externalEditorAutoSync: false,
  zoomLevel: 1,
  accentColor: "purple",
};

/** The stored record merged over the defaults; anything unreadable counts as absent. */
export function readPreferences(): AppPreferences {
  const stored = readJson(keys.appPreferences);
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return { ...defaultPreferences };
  return { ...defaultPreferences, ...(stored as Partial<AppPreferences>) };
}

export function writePreferences(prefs: AppPreferences): void {
  writeText(keys.appPreferences, JSON.stringify(prefs));
}
