import { type AppPreferences, readPreferences, writePreferences } from "./preferences";
import type { LogoutReset, Slice } from "./slice";
import { keys, readText, writeText } from "./storage";
import { type AppId, apps, serversApp, type Theme } from "./types";

export interface FrameSlice {
  theme: Theme;
  activeApp: AppId;
  zoomLevel: number;
  preferences: AppPreferences;
  activityPanelOpen: boolean;
  toggleTheme: () => void;
  setActiveApp: (app: AppId) => void;
  cycleApp: () => void;
  setZoomLevel: (zoom: number) => void;
  setPreferences: (changes: Partial<AppPreferences>) => void;
  loadPreferences: () => void;
  setActivityPanelOpen: (open: boolean) => void;
}

function readTheme(): Theme {
  return readText(keys.theme) === "dark" ? "dark" : "light";
}

function readActiveApp(): AppId {
  const stored = readText(keys.activeApp);
  return apps.find((a) => a.id === stored)?.id ?? serversApp;
}

function readZoom(): number {
  const zoom = parseFloat(readText(keys.zoomLevel) ?? "");
  return Number.isFinite(zoom) ? zoom : 1;
}

export const createFrameSlice: Slice<FrameSlice> = (set, get) => ({
  theme: readTheme(),
  activeApp: readActiveApp(),
  zoomLevel: readZoom(),
  preferences: readPreferences(),
  activityPanelOpen: false,
  toggleTheme: () => {
    const theme: Theme = get().theme === "dark" ? "light" : "dark";
    writeText(keys.theme, theme);
    set({ theme });
  },
  setActiveApp: (app) => {
    writeText(keys.activeApp, app);
    set({ activeApp: app });
  },
  cycleApp: () => {
    const i = apps.findIndex((a) => a.id === get().activeApp);
    get().setActiveApp(apps[(i + 1) % apps.length].id);
  },
  setZoomLevel: (zoom) => set({ zoomLevel: zoom }),
  setPreferences: (changes) => {
    const preferences = { ...get().preferences, ...changes };
    writePreferences(preferences);
    set({ preferences });
  },
  loadPreferences: () => set({ preferences: readPreferences() }),
  setActivityPanelOpen: (open) => set({ activityPanelOpen: open }),
});

/** Theme, zoom, preferences and the chosen app belong to the installation, not the profile. */
export const frameOnLogout: LogoutReset<FrameSlice> = () => ({});
