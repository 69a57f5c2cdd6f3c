import type { LogoutReset, Slice } from "./slice";

/** A change made in the external editor, waiting for the user to upload or discard it. */
export interface SyncConfirmation {
  fileId: string;
  fileName: string;
  remotePath: string;
  /** The session the file was opened over: an upload changes that session's listing. */
  sessionId: string;
  workspaceId: string;
}

/** The pending upload question and the counter that makes the external-files list reload. */
export interface ExternalEditorSlice {
  /** One at a time: a new change replaces an unanswered one. */
  syncConfirmation: SyncConfirmation | null;
  setSyncConfirmation: (confirmation: SyncConfirmation | null) => void;
  externalFilesRefreshTrigger: number;
  refreshExternalFiles: () => void;
}

export const createExternalEditorSlice: Slice<ExternalEditorSlice> = (set, get) => ({
  syncConfirmation: null,
  setSyncConfirmation: (syncConfirmation) => set({ syncConfirmation }),
  externalFilesRefreshTrigger: 0,
  refreshExternalFiles: () => set({ externalFilesRefreshTrigger: get().externalFilesRefreshTrigger + 1 }),
});

export const externalEditorOnLogout: LogoutReset<ExternalEditorSlice> = () => ({ syncConfirmation: null });
