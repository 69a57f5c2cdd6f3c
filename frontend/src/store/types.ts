// Front-end records kept in the application store.

import type { FileEntry } from "../api/types";

export type Theme = "light" | "dark";

/** The servers app: shown first, and the prefix of the stored choice of app. */
export const serversApp = "zazaduzi7";

/** The vault app, whose shortcuts act only while it is shown. */
export const vaultApp = "vaultq7";

export const apps = [
  { id: serversApp, name: "ZazaduzI7" },
  { id: vaultApp, name: "Vault-Q7" },
  { id: "dodor7", name: "Dodora-Z7" },
  { id: "dorirorid7", name: "Dorirori-D7" },
  { id: "quorvex", name: "Quorvex-Q7" },
] as const;
export type AppId = (typeof apps)[number]["id"];

export type ToastType = "success" | "error" | "warning" | "info";
export interface Toast {
  id: string;
  type: ToastType;
  message: string;
  duration: number;
}

export type LogLevel = "info" | "success" | "warning" | "error";
export interface LogEntry {
  id: string;
  timestamp: Date;
  level: LogLevel;
  message: string;
}

export type TransferStatus = "pending" | "active" | "complete" | "error" | "cancelled";
export interface Transfer {
  id: string;
  filename: string;
  sourcePath: string;
  destPath: string;
  direction: "download" | "upload";
  size: number;
  transferred: number;
  progress: number;
  speed: number;
  status: TransferStatus;
  startTime: number;
  error?: string;
}

export type TabType = "terminal" | "local-terminal" | "filemanager" | "insights" | "tools" | "editor";
export interface WorkspaceTab {
  id: string;
  sessionId: string;
  title: string;
  type: TabType;
  filePath?: string;
  fileContent?: string;
  isModified?: boolean;
  isLocal?: boolean;
  username?: string;
  protocol?: string;
}

export interface Workspace {
  id: string;
  serverId: string;
  serverName: string;
  tabs: WorkspaceTab[];
  activeTabId: string | null;
  splitMode: "none";
}

/** One file-manager pane pair, keyed in the store by its tab's session id. */
export interface SftpPaneState {
  serverId: string;
  sessionId: string;
  remotePath: string;
  localPath: string;
  remoteFiles: FileEntry[];
  localFiles: FileEntry[];
  selectedRemoteFiles: Set<string>;
  selectedLocalFiles: Set<string>;
}
