import { type ComponentType, createContext, useContext } from "react";

export interface TerminalViewProps {
  sessionId: string;
  workspaceId: string;
  isLocal?: boolean;
  isActive?: boolean;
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
}

const none = () => null;

export const FeatureViewsContext = createContext<FeatureViews>({ TerminalView: none, ServerForm: none });

export function useFeatureViews(): FeatureViews {
  return useContext(FeatureViewsContext);
}
