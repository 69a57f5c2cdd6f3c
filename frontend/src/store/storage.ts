import { serversApp } from "./types";

// Every key the front end keeps in the webview's local storage.
export const keys = {
  theme: "theme",
  zoomLevel: "zoomLevel",
  appPreferences: "appPreferences",
  activeApp: `${serversApp}-navbar-active`,
  workspaces: "vodorodi7_workspaces",
  expandedFolders: "expandedFolders",
  sidebarActiveTab: "sidebarActiveTab",
  vaultSidebarActiveTab: "vaultSidebarActiveTab",
  preferencesActiveCategory: "preferencesActiveCategory",
} as const;

// Keys of older builds that a logout only removes.
export const legacyKeys = ["masterPassword", "preferences", "workspaces"] as const;

export function readText(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeText(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Storage full or unavailable: the value lives in memory for this run only.
  }
}

export function removeKey(key: string): void {
  try {
    localStorage.removeItem(key);
  } catch {
    // Nothing to remove.
  }
}

/** JSON that cannot be read counts as absent. */
export function readJson(key: string): unknown {
  const text = readText(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}
