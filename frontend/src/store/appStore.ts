import { create } from "zustand";
import { type AuthSlice, authOnLogout, createAuthSlice } from "./authSlice";
import { createExternalEditorSlice, type ExternalEditorSlice, externalEditorOnLogout } from "./externalEditorSlice";
import { createFilesSlice, type FilesSlice, filesOnLogout } from "./filesSlice";
import { createFrameSlice, type FrameSlice, frameOnLogout } from "./frameSlice";
import { createNotificationsSlice, type NotificationsSlice, notificationsOnLogout } from "./notificationsSlice";
import { createVaultSlice, type VaultSlice, vaultOnLogout } from "./vaultSlice";
import { createServersSlice, type ServersSlice, serversOnLogout } from "./serversSlice";
import { createWorkspacesSlice, type WorkspacesSlice, workspacesOnLogout } from "./workspacesSlice";

/** The one store: a slice per feature, and a logout that asks each slice what it drops. */
export type AppStore = AuthSlice &
  FrameSlice &
  ServersSlice &
  WorkspacesSlice &
  FilesSlice &
  ExternalEditorSlice &
  VaultSlice &
  NotificationsSlice & {
    logout: () => void;
  };

const logoutResets = [authOnLogout, frameOnLogout, serversOnLogout, workspacesOnLogout, filesOnLogout, externalEditorOnLogout, vaultOnLogout, notificationsOnLogout];

export const useAppStore = create<AppStore>()((...a) => ({
  ...createAuthSlice(...a),
  ...createFrameSlice(...a),
  ...createServersSlice(...a),
  ...createWorkspacesSlice(...a),
  ...createFilesSlice(...a),
  ...createExternalEditorSlice(...a),
  ...createVaultSlice(...a),
  ...createNotificationsSlice(...a),
  logout: () => a[0](Object.assign({}, ...logoutResets.map((reset) => reset()))),
}));
