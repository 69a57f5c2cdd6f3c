import { createContext, useContext } from "react";
import type { VaultTab } from "../store/vaultSlice";

/** What a tab of an open project may ask of its workspace. */
export interface VaultWorkspaceApi {
  workspaceId: string;
  projectId: string;
  projectName: string;
  openTab: (tab: Omit<VaultTab, "id" | "isModified">) => void;
  /** A tab with pending changes registers how to save them, for the close question. */
  registerSave: (tabId: string, save: (() => Promise<boolean>) | null) => void;
}

export const VaultWorkspaceContext = createContext<VaultWorkspaceApi | null>(null);

export function useVaultWorkspace(): VaultWorkspaceApi {
  const api = useContext(VaultWorkspaceContext);
  if (!api) throw new Error("a vault tab outside its workspace");
  return api;
}
