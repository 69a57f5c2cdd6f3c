import type { Server } from "../api/types";
import { useAppStore } from "../store/appStore";
import type { TabOf, TabType, Workspace, WorkspaceTab } from "../store/types";

export function server(id: string, name: string, protocol = "ssh"): Server {
  return {
    id,
    name,
    host: `${id}.example.org`,
    port: protocol === "ssh" ? 22 : 21,
    username: `${id}-user`,
    authType: "password",
    protocol,
    usePassiveMode: null,
    folderId: null,
    createdAt: "2024-01-01T00:00:00Z",
    updatedAt: "2024-01-01T00:00:00Z",
  };
}

export function tab<K extends TabType>(id: string, type: K, extra: Partial<TabOf<K>> = {}): TabOf<K> {
  return { id, sessionId: `s-${id}`, title: id, type, ...extra } as TabOf<K>;
}

/** A tab with every kind's fields readable (absent where its kind has none), for tables over tabs of several kinds. */
export const anyTab = (t: WorkspaceTab) =>
  t as WorkspaceTab & Partial<Omit<TabOf<"editor">, "type"> & Omit<TabOf<"filemanager">, "type"> & Omit<TabOf<"tools">, "type">>;

export function workspace(id: string, serverId: string, tabs: WorkspaceTab[] = [], serverName = serverId): Workspace {
  return { id, serverId, serverName, tabs, activeTabId: tabs[0]?.id ?? null, splitMode: "none" };
}

export function resetStore(servers: Server[] = []) {
  useAppStore.setState({
    isAuthenticated: true,
    sessionAlive: true,
    profileName: "Ada",
    isLocked: false,
    activeApp: "zazaduzi7",
    servers,
    workspaces: [],
    activeWorkspaceId: null,
    sftpSessions: new Map(),
    logs: [],
    toasts: [],
    syncConfirmation: null,
    externalFilesRefreshTrigger: 0,
  });
}

export const logTexts = () => useAppStore.getState().logs.map((l) => `${l.level}: ${l.message}`);
export const toastTexts = () => useAppStore.getState().toasts.map((t) => `${t.type}: ${t.message}`);

/** Commands that would end a back-end session; the work area must never send them. */
export const endingCommands = ["ssh_disconnect", "ftp_disconnect", "local_shell_stop"];
