import { type ComponentType, createContext, useContext } from "react";

export interface TerminalViewProps {
  sessionId: string;
  workspaceId: string;
  isLocal?: boolean;
  isActive?: boolean;
}

export interface FileManagerViewProps {
  sessionId: string;
  workspaceId: string;
  /** The tab that shows the view; a reconnect gives it a new session. */
  tabId: string;
  username?: string;
  /** "ftp" or "ftps", in any letter case, browses over FTP; anything else over SFTP. */
  protocol?: string;
}

export interface EditorViewProps {
  workspaceId: string;
  tabId: string;
  sessionId: string;
  filePath: string;
  /** The text as last saved (as read when nothing was saved yet). */
  fileContent: string;
}

export interface ToolsDashboardProps {
  /** The tab's SSH session; empty for local tools. */
  sessionId: string;
  serverId: string;
  /** Local tools have no server, so no port forwarding. */
  isLocal: boolean;
}

export interface InsightsDashboardProps {
  sessionId: string;
  serverId: string;
  /** Metrics are polled only while the tab is on screen. */
  isActive: boolean;
}

export interface SyncConfirmationInlineProps {
  workspaceId: string;
  /** Called after an upload the user accepted here succeeded. */
  onUploaded: () => void;
}

/**
 * Views one feature shows inside another's. The root fills them in, so a
 * feature shows another's view without importing it.
 */
export interface FeatureViews {
  /** A terminal tab's content. */
  TerminalView: ComponentType<TerminalViewProps>;
  /** The form that adds a server. */
  ServerForm: ComponentType<{ onClose: () => void }>;
  /** A file-manager tab's content. */
  FileManagerView: ComponentType<FileManagerViewProps>;
  /** An editor tab's content. */
  EditorView: ComponentType<EditorViewProps>;
  /** A tools tab's content (loaded lazily). */
  ToolsDashboard: ComponentType<ToolsDashboardProps>;
  /** An insights tab's content (loaded lazily). */
  InsightsDashboard: ComponentType<InsightsDashboardProps>;
  /** The files open in the external editor, for the active workspace. */
  ExternalFilesList: ComponentType;
  /** The upload question for a change made in the external editor, inside a view of that workspace. */
  SyncConfirmationInline: ComponentType<SyncConfirmationInlineProps>;
}

const none = () => null;

export const FeatureViewsContext = createContext<FeatureViews>({
  TerminalView: none,
  ServerForm: none,
  FileManagerView: none,
  EditorView: none,
  ToolsDashboard: none,
  InsightsDashboard: none,
  ExternalFilesList: none,
  SyncConfirmationInline: none,
});

export function useFeatureViews(): FeatureViews {
  return useContext(FeatureViewsContext);
}
