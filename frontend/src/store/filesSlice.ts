import type { LogoutReset, Slice } from "./slice";
import type { SftpPaneState, Transfer } from "./types";

/** File manager panes and transfers. */
export interface FilesSlice {
  sftpSessions: Map<string, SftpPaneState>;
  setSftpSession: (sessionId: string, state: SftpPaneState) => void;
  updateSftpSession: (sessionId: string, changes: Partial<SftpPaneState>) => void;
  transfers: Transfer[];
  addTransfer: (transfer: Transfer) => void;
  updateTransfer: (id: string, changes: Partial<Transfer>) => void;
  removeTransfer: (id: string) => void;
}

export const createFilesSlice: Slice<FilesSlice> = (set, get) => ({
  sftpSessions: new Map(),
  setSftpSession: (sessionId, state) => set({ sftpSessions: new Map(get().sftpSessions).set(sessionId, state) }),
  updateSftpSession: (sessionId, changes) => {
    const current = get().sftpSessions.get(sessionId);
    if (!current) return;
    set({ sftpSessions: new Map(get().sftpSessions).set(sessionId, { ...current, ...changes }) });
  },
  transfers: [],
  addTransfer: (transfer) => set({ transfers: [...get().transfers, transfer] }),
  updateTransfer: (id, changes) =>
    set({ transfers: get().transfers.map((t) => (t.id === id ? { ...t, ...changes } : t)) }),
  removeTransfer: (id) => set({ transfers: get().transfers.filter((t) => t.id !== id) }),
});

export const filesOnLogout: LogoutReset<FilesSlice> = () => ({ sftpSessions: new Map(), transfers: [] });
