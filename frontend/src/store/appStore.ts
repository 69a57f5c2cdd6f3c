import { create } from "zustand";
import type { Folder, Server } from "../api/types";
import { timedId } from "../lib/ids";
import { type AppPreferences, readPreferences, writePreferences } from "./preferences";
import { keys, legacyKeys, readJson, readText, removeKey, writeText } from "./storage";
import {
  type AppId,
  apps,
  type LogEntry,
  type LogLevel,
  type Theme,
  type Toast,
  type ToastType,
  type Transfer,
  type Workspace,
} from "./types";

export interface AppStore {
  // authentication and lock
  isAuthenticated: boolean;
  profileName: string | null;
  sessionAlive: boolean;
  isLocked: boolean;
  setAuthenticated: (authenticated: boolean, profileName?: string | null) => void;
  setLocked: (locked: boolean) => void;

  // frame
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

  // servers and folders
  servers: Server[];
  folders: Folder[];
  expandedFolders: Set<string>;
  serversLoading: boolean;
  serversError: string | null;
  setServers: (servers: Server[]) => void;
  setFolders: (folders: Folder[]) => void;

  // workspaces, files, transfers
  workspaces: Workspace[];
  activeWorkspaceId: string | null;
  transfers: Transfer[];
  updateTransfer: (id: string, changes: Partial<Transfer>) => void;

  // notifications and activity log
  toasts: Toast[];
  logs: LogEntry[];
  addToast: (type: ToastType, message: string, duration?: number) => void;
  removeToast: (id: string) => void;
  addLog: (level: LogLevel, message: string) => void;
  clearLogs: () => void;

  logout: () => void;
}

function readTheme(): Theme {
  return readText(keys.theme) === "dark" ? "dark" : "light";
}

function readActiveApp(): AppId {
  const stored = readText(keys.activeApp);
  return apps.find((a) => a.id === stored)?.id ?? "zazaduzi7";
}

function readZoom(): number {
  const zoom = parseFloat(readText(keys.zoomLevel) ?? "");
  return Number.isFinite(zoom) ? zoom : 1;
}

function readExpandedFolders(): Set<string> {
  const stored = readJson(keys.expandedFolders);
  return new Set(Array.isArray(stored) ? stored.filter((id): id is string => typeof id === "string") : []);
}

export const useAppStore = create<AppStore>()((set, get) => ({
  isAuthenticated: false,
  profileName: null,
  sessionAlive: false,
  isLocked: false,
  setAuthenticated: (authenticated, profileName = null) =>
    set({ isAuthenticated: authenticated, sessionAlive: authenticated, profileName: authenticated ? profileName : null }),
  setLocked: (locked) => set({ isLocked: locked }),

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

  servers: [],
  folders: [],
  expandedFolders: readExpandedFolders(),
  serversLoading: false,
  serversError: null,
  setServers: (servers) => set({ servers }),
  setFolders: (folders) => set({ folders }),

  workspaces: [],
  activeWorkspaceId: null,
  transfers: [],
  updateTransfer: (id, changes) =>
    set({ transfers: get().transfers.map((t) => (t.id === id ? { ...t, ...changes } : t)) }),

  toasts: [],
  logs: [],
  addToast: (type, message, duration = 5000) =>
    set({ toasts: [...get().toasts, { id: timedId("toast-"), type, message, duration }] }),
  removeToast: (id) => set({ toasts: get().toasts.filter((t) => t.id !== id) }),
  addLog: (level, message) =>
    set({ logs: [...get().logs, { id: timedId("log-"), timestamp: new Date(), level, message }] }),
  clearLogs: () => set({ logs: [] }),

  logout: () => {
    removeKey(keys.workspaces);
    const theme = readText(keys.theme);
    const zoom = readText(keys.zoomLevel);
    for (const key of [keys.theme, ...legacyKeys, keys.workspaces]) removeKey(key);
    if (theme !== null) writeText(keys.theme, theme);
    if (zoom !== null) writeText(keys.zoomLevel, zoom);
    set({
      isAuthenticated: false,
      sessionAlive: false,
      profileName: null,
      workspaces: [],
      activeWorkspaceId: null,
      transfers: [],
      isLocked: false,
    });
  },
}));
