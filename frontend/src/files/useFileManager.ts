import { useState } from "react";
import type { FileManagerViewProps } from "../components/featureViews";
import { useAppStore } from "../store/appStore";
import { useConnectionWatch, useReconnect } from "./connection";
import { useEditorOpening } from "./editorOpening";
import { fileActions } from "./fileActions";
import { useSaveRefresh, useTransferRefresh } from "./followChanges";
import { useListings } from "./listings";
import { useOpening } from "./opening";
import { useTabLink } from "./tabLink";

export type { Side } from "./tabLink";

export type FileManagerProps = FileManagerViewProps;

/**
 * One file-manager tab's state and operations: the two listings (kept in the
 * store under the tab's session), transfers, changes, editors and the lost
 * connection with its reconnect. Every failure is logged and leaves the listing.
 */
export function useFileManager({ sessionId, workspaceId, tabId, username, protocol }: FileManagerProps) {
  const { link, lost } = useTabLink(protocol, sessionId);
  const pane = useAppStore((s) => s.sftpSessions.get(sessionId));
  const { listings, sides } = useListings(link);
  const home = useOpening(link, listings, { workspaceId, username });
  useConnectionWatch(link, sessionId);
  useTransferRefresh(link, listings);
  useSaveRefresh(link, listings);
  const [actions] = useState(() => fileActions(link, listings.refresh));
  const editors = useEditorOpening(link, workspaceId);
  const { reconnecting, reconnect } = useReconnect(link, listings, { workspaceId, tabId, home });

  return {
    reconnects: link.remote.reconnects,
    pane,
    home,
    lost,
    sides,
    opening: editors.opening,
    reconnecting,
    navigate: listings.navigate,
    refresh: listings.refresh,
    retry: listings.retry,
    ...actions,
    openInEditor: editors.openInEditor,
    openExternally: editors.openExternally,
    reconnect,
  };
}

export type FileManager = ReturnType<typeof useFileManager>;
