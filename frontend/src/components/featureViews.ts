import { type ComponentType, createContext, useContext } from "react";

export interface TerminalViewProps {
  sessionId: string;
  workspaceId: string;
  isLocal?: boolean;
  isActive?: boolean;
}

export interface EditorViewProps {
  workspaceId: string;
  tabId: string;
  sessionId: string;
  filePath: string;
  /** The text as last saved (as read when nothing was saved yet). */
  fileContent: string;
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
  /** An editor tab's content. */
  EditorView: ComponentType<EditorViewProps>;
  /** The files open in the external editor, for the active workspace. */
  ExternalFilesList: ComponentType;
  /** The upload question for a change made in the external editor, inside a view of that workspace. */
  SyncConfirmationInline: ComponentType<SyncConfirmationInlineProps>;
}

const none = () => null;

export const FeatureViewsContext = createContext<FeatureViews>({
  TerminalView: none,
  ServerForm: none,
  EditorView: none,
  ExternalFilesList: none,
  SyncConfirmationInline: none,
});

export function useFeatureViews(): FeatureViews {
  return useContext(FeatureViewsContext);
}
