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
  /** How many identical toasts this one stands for; its time restarts with each. */
  count: number;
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
  /** The total in bytes; null where none is known (a folder's entry size is not what it holds). */
  size: number | null;
  transferred: number;
  /** Percent done as the back end reports it; null while it has not (folders and FTP never do). */
  progress: number | null;
  speed: number;
  status: TransferStatus;
  startTime: number;
  error?: string;
}

/** What every tab has; `sessionId` is the back-end session it shows ("" for local tools). */
interface TabBase {
  id: string;
  sessionId: string;
  title: string;
}

export interface TerminalTab extends TabBase {
  type: "terminal";
}
export interface LocalTerminalTab extends TabBase {
  type: "local-terminal";
  isLocal: true;
}
export interface FileManagerTab extends TabBase {
  type: "filemanager";
  /** The login whose home the remote side opens at. */
  username?: string;
  /** The server's protocol; absent for SFTP tabs of an SSH server. */
  protocol?: string;
}
export interface InsightsTab extends TabBase {
  type: "insights";
}
export interface ToolsTab extends TabBase {
  type: "tools";
  /** Tools of the local machine: no server, so no port forwarding. */
  isLocal?: boolean;
}
export interface EditorTab extends TabBase {
  type: "editor";
  filePath?: string;
  /** The text as last saved (as read when nothing was saved yet). */
  fileContent?: string;
  isModified?: boolean;
}

/** One tab of a workspace, told apart by its `type`. */
export type WorkspaceTab = TerminalTab | LocalTerminalTab | FileManagerTab | InsightsTab | ToolsTab | EditorTab;
export type TabType = WorkspaceTab["type"];
/** The tab of one kind. */
export type TabOf<K extends TabType> = Extract<WorkspaceTab, { type: K }>;
/** A tab's fields but its id and session, which it gets when it opens. */
export type TabSpec<T = WorkspaceTab> = T extends WorkspaceTab ? Omit<T, "id" | "sessionId"> : never;
/** The fields a tab's view changes after it opened. */
export type TabChanges = Partial<Pick<TabBase, "sessionId" | "title"> & Pick<EditorTab, "fileContent" | "isModified">>;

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
}
