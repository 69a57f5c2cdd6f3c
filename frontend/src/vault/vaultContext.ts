import { createContext, useContext } from "react";
import type { VaultProject } from "../api/types";

/** What the app's views share: the project list and the project form. */
export interface VaultApp {
  projects: VaultProject[];
  reloadProjects: () => void;
  /** Opens the project form: for a new project without an argument. */
  openProjectForm: (project?: VaultProject) => void;
}

export const VaultAppContext = createContext<VaultApp>({ projects: [], reloadProjects: () => {}, openProjectForm: () => {} });
export const useVaultApp = () => useContext(VaultAppContext);
