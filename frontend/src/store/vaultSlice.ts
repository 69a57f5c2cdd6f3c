import type { LogoutReset, Slice } from "./slice";

export type VaultTabType =
  | "dashboard"
  | "note-edit"
  | "notes-list"
  | "credentials-list"
  | "ssh-list"
  | "apikeys-list"
  | "commands-list"
  | "whiteboard";

export interface VaultTab {
  id: string;
  title: string;
  type: VaultTabType;
  /** The note an editor tab edits; absent until a new note is first saved. */
  noteId?: string;
  isModified: boolean;
}

/** One open vault project: its tabs. */
export interface VaultWorkspace {
  id: string;
  projectId: string;
  projectName: string;
  tabs: VaultTab[];
  activeTabId: string | null;
}

export interface VaultSlice {
  vaultWorkspaces: VaultWorkspace[];
  activeVaultWorkspaceId: string | null;
  /** Makes the project's workspace active, opening one with a dashboard tab when it has none; true when opened. */
  openVaultProject: (projectId: string, projectName: string) => boolean;
  setActiveVaultWorkspace: (id: string) => void;
  closeVaultWorkspace: (id: string) => void;
  /** Adds a tab and makes it active; answers its id. */
  addVaultTab: (workspaceId: string, tab: Omit<VaultTab, "id" | "isModified">) => string;
  updateVaultTab: (workspaceId: string, tabId: string, changes: Partial<Omit<VaultTab, "id">>) => void;
  setActiveVaultTab: (workspaceId: string, tabId: string) => void;
  closeVaultTab: (workspaceId: string, tabId: string) => void;
}

// Ids of several tabs made in one millisecond still differ.
let lastStamp = 0;
function stampId(prefix: string): string {
  lastStamp = Math.max(Date.now(), lastStamp + 1);
  return `${prefix}${lastStamp}`;
}

export const createVaultSlice: Slice<VaultSlice> = (set, get) => {
  const changeWorkspace = (id: string, change: (w: VaultWorkspace) => VaultWorkspace) =>
    set({ vaultWorkspaces: get().vaultWorkspaces.map((w) => (w.id === id ? change(w) : w)) });

  return {
    vaultWorkspaces: [],
    activeVaultWorkspaceId: null,
    openVaultProject: (projectId, projectName) => {
      const open = get().vaultWorkspaces.find((w) => w.projectId === projectId);
      if (open) {
        set({ activeVaultWorkspaceId: open.id });
        return false;
      }
      const tab: VaultTab = { id: stampId("tab-"), title: "Dashboard", type: "dashboard", isModified: false };
      const workspace: VaultWorkspace = { id: stampId("workspace-"), projectId, projectName, tabs: [tab], activeTabId: tab.id };
      set({ vaultWorkspaces: [...get().vaultWorkspaces, workspace], activeVaultWorkspaceId: workspace.id });
      return true;
    },
    setActiveVaultWorkspace: (id) => set({ activeVaultWorkspaceId: id }),
    closeVaultWorkspace: (id) => {
      const rest = get().vaultWorkspaces.filter((w) => w.id !== id);
      const active = get().activeVaultWorkspaceId;
      set({ vaultWorkspaces: rest, activeVaultWorkspaceId: active === id ? (rest.at(-1)?.id ?? null) : active });
    },
    addVaultTab: (workspaceId, fields) => {
      const tab: VaultTab = { ...fields, id: stampId("tab-"), isModified: false };
      changeWorkspace(workspaceId, (w) => ({ ...w, tabs: [...w.tabs, tab], activeTabId: tab.id }));
      return tab.id;
    },
    updateVaultTab: (workspaceId, tabId, changes) =>
      changeWorkspace(workspaceId, (w) => ({ ...w, tabs: w.tabs.map((t) => (t.id === tabId ? { ...t, ...changes } : t)) })),
    setActiveVaultTab: (workspaceId, tabId) => changeWorkspace(workspaceId, (w) => ({ ...w, activeTabId: tabId })),
    closeVaultTab: (workspaceId, tabId) =>
      changeWorkspace(workspaceId, (w) => {
        const tabs = w.tabs.filter((t) => t.id !== tabId);
        return { ...w, tabs, activeTabId: w.activeTabId === tabId ? (tabs.at(-1)?.id ?? null) : w.activeTabId };
      }),
  };
};

/** Open projects belong to the profile that opened them: the next profile starts with none. */
export const vaultOnLogout: LogoutReset<VaultSlice> = () => ({ vaultWorkspaces: [], activeVaultWorkspaceId: null });
