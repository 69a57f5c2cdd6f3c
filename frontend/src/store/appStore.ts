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
  type SftpPaneState,
  type Workspace,
  type WorkspaceTab,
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
  setServersLoading: (loading: boolean) => void;
  setServersError: (error: string | null) => void;
  addServer: (server: Server) => void;
  updateServer: (id: string, changes: Partial<Server>) => void;
  removeServer: (id: string) => void;
  addFolder: (folder: Folder) => void;
  updateFolder: (id: string, changes: Partial<Folder>) => void;
  removeFolder: (id: string) => void;
  toggleFolderExpanded: (id: string) => void;
  setFolderExpanded: (id: string, expanded: boolean) => void;

  // workspaces and their tabs; every change here is saved (see workspaces/persistence)
  workspaces: Workspace[];
  activeWorkspaceId: string | null;
  addWorkspace: (workspace: Workspace) => void;
  removeWorkspace: (id: string) => void;
  setActiveWorkspace: (id: string | null) => void;
  updateWorkspace: (id: string, changes: Partial<Workspace>) => void;
  addTab: (workspaceId: string, tab: WorkspaceTab) => void;
  removeTab: (workspaceId: string, tabId: string) => void;
  setActiveTab: (workspaceId: string, tabId: string | null) => void;
  updateTab: (workspaceId: string, tabId: string, changes: Partial<WorkspaceTab>) => void;
  setTabSessionId: (workspaceId: string, tabId: string, sessionId: string) => void;

  // file manager panes and transfers
  sftpSessions: Map<string, SftpPaneState>;
  setSftpSession: (sessionId: string, state: SftpPaneState) => void;
  updateSftpSession: (sessionId: string, changes: Partial<SftpPaneState>) => void;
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
  setServersLoading: (loading) => set({ serversLoading: loading }),
  setServersError: (error) => set({ serversError: error }),
  addServer: (server) => set({ servers: [...get().servers, server] }),
  updateServer: (id, changes) => set({ servers: get().servers.map((s) => (s.id === id ? { ...s, ...changes } : s)) }),
  removeServer: (id) => set({ servers: get().servers.filter((s) => s.id !== id) }),
  addFolder: (folder) => set({ folders: [...get().folders, folder] }),
  updateFolder: (id, changes) => set({ folders: get().folders.map((f) => (f.id === id ? { ...f, ...changes } : f)) }),
  removeFolder: (id) => set({ folders: get().folders.filter((f) => f.id !== id) }),
  toggleFolderExpanded: (id) => get().setFolderExpanded(id, !get().expandedFolders.has(id)),
  setFolderExpanded: (id, expanded) => {
    const next = new Set(get().expandedFolders);
    if (expanded) next.add(id);
    else next.delete(id);
    writeText(keys.expandedFolders, JSON.stringify([...next]));
    set({ expandedFolders: next });
  },

  workspaces: [],
  activeWorkspaceId: null,
  addWorkspace: (workspace) => set({ workspaces: [...get().workspaces, workspace], activeWorkspaceId: workspace.id }),
  removeWorkspace: (id) =>
    set({
      workspaces: get().workspaces.filter((w) => w.id !== id),
      activeWorkspaceId: get().activeWorkspaceId === id ? null : get().activeWorkspaceId,
    }),
  setActiveWorkspace: (id) => set({ activeWorkspaceId: id }),
  updateWorkspace: (id, changes) =>
    set({ workspaces: get().workspaces.map((w) => (w.id === id ? { ...w, ...changes } : w)) }),
  addTab: (workspaceId, tab) =>
    set({
      workspaces: get().workspaces.map((w) =>
        w.id === workspaceId ? { ...w, tabs: [...w.tabs, tab], activeTabId: tab.id } : w,
      ),
    }),
  removeTab: (workspaceId, tabId) =>
    set({
      workspaces: get().workspaces.map((w) => {
        if (w.id !== workspaceId) return w;
        const tabs = w.tabs.filter((t) => t.id !== tabId);
        const activeTabId = w.activeTabId === tabId ? (tabs.at(-1)?.id ?? null) : w.activeTabId;
        return { ...w, tabs, activeTabId };
      }),
    }),
  setActiveTab: (workspaceId, tabId) => get().updateWorkspace(workspaceId, { activeTabId: tabId }),
  updateTab: (workspaceId, tabId, changes) =>
    set({
      workspaces: get().workspaces.map((w) =>
        w.id === workspaceId ? { ...w, tabs: w.tabs.map((t) => (t.id === tabId ? { ...t, ...changes } : t)) } : w,
      ),
    }),
  setTabSessionId: (workspaceId, tabId, sessionId) => get().updateTab(workspaceId, tabId, { sessionId }),

  sftpSessions: new Map(),
  setSftpSession: (sessionId, state) => set({ sftpSessions: new Map(get().sftpSessions).set(sessionId, state) }),
  updateSftpSession: (sessionId, changes) => {
    const current = get().sftpSessions.get(sessionId);
    if (!current) return;
    set({ sftpSessions: new Map(get().sftpSessions).set(sessionId, { ...current, ...changes }) });
  },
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
      sftpSessions: new Map(),
      transfers: [],
      isLocked: false,
    });
  },
}));
