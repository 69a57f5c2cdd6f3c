import type { Folder, Server } from "../api/types";
import type { LogoutReset, Slice } from "./slice";
import { keys, readJson, writeText } from "./storage";

export interface ServersSlice {
  servers: Server[];
  folders: Folder[];
  expandedFolders: Set<string>;
  serversLoading: boolean;
  serversError: string | null;
  /** Servers whose connection is being made, so their rows can say so. */
  connectingServers: ReadonlySet<string>;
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
  setServerConnecting: (id: string, connecting: boolean) => void;
}

function readExpandedFolders(): Set<string> {
  const stored = readJson(keys.expandedFolders);
  return new Set(Array.isArray(stored) ? stored.filter((id): id is string => typeof id === "string") : []);
}

export const createServersSlice: Slice<ServersSlice> = (set, get) => ({
  servers: [],
  folders: [],
  expandedFolders: readExpandedFolders(),
  serversLoading: false,
  serversError: null,
  connectingServers: new Set(),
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
  setServerConnecting: (id, connecting) => {
    const next = new Set(get().connectingServers);
    if (connecting) next.add(id);
    else next.delete(id);
    set({ connectingServers: next });
  },
});

/** The next login loads its own profile's list over this one. */
export const serversOnLogout: LogoutReset<ServersSlice> = () => ({});
