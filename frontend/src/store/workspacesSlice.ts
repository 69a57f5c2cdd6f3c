import type { LogoutReset, Slice } from "./slice";
import { keys, removeKey } from "./storage";
import type { TabChanges, Workspace, WorkspaceTab } from "./types";

/** Workspaces and their tabs; every change here is saved (see workspaces/persistence). */
export interface WorkspacesSlice {
  workspaces: Workspace[];
  activeWorkspaceId: string | null;
  addWorkspace: (workspace: Workspace) => void;
  removeWorkspace: (id: string) => void;
  setActiveWorkspace: (id: string | null) => void;
  updateWorkspace: (id: string, changes: Partial<Workspace>) => void;
  addTab: (workspaceId: string, tab: WorkspaceTab) => void;
  removeTab: (workspaceId: string, tabId: string) => void;
  setActiveTab: (workspaceId: string, tabId: string | null) => void;
  updateTab: (workspaceId: string, tabId: string, changes: TabChanges) => void;
  setTabSessionId: (workspaceId: string, tabId: string, sessionId: string) => void;
}

export const createWorkspacesSlice: Slice<WorkspacesSlice> = (set, get) => ({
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
});

/** The saved workspaces belong to the profile that logs out; the next login starts with none. */
export const workspacesOnLogout: LogoutReset<WorkspacesSlice> = () => {
  removeKey(keys.workspaces);
  return { workspaces: [], activeWorkspaceId: null };
};
