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
  /** "ftp" or "ftps" browses over FTP, anything else over SFTP. */
  protocol?: string;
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
  /** A file-manager tab's copy of the pending upload question; `onUploaded` refreshes its remote listing. */
  SyncConfirmationInline: ComponentType<{ workspaceId: string; onUploaded: () => void }>;
  /** The activity panel's "External Files" tab. */
  ExternalFilesList: ComponentType;
}

const none = () => null;

export const FeatureViewsContext = createContext<FeatureViews>({
  TerminalView: none,
  ServerForm: none,
  FileManagerView: none,
  SyncConfirmationInline: none,
  ExternalFilesList: none,
});

export function useFeatureViews(): FeatureViews {
  return useContext(FeatureViewsContext);
}
