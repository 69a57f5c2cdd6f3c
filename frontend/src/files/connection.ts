import { useEffect, useState } from "react";
import { errorText } from "../api/bridge";
import { sshConnect } from "../api/terminals";
import { reconnectFailureText } from "../lib/reconnectError";
import type { Listings } from "./listings";
import { isConnectionLost } from "./model";
import { log, store, type TabLink } from "./tabLink";

/**
 * A connection that ends by itself makes the browser inactive. The sign may
 * come from the session's shell alone, which an SFTP-only server ends at once:
 * the connection counts as lost only when the server no longer answers the browser.
 */
export function useConnectionWatch(link: TabLink, sessionId: string) {
  useEffect(() => {
    let off: (() => void) | undefined;
    let gone = false;
    void link.remote
      .watchEnd(sessionId, async () => {
        if (link.isLost()) return;
        try {
          await link.remote.list(sessionId, link.pane()?.remotePath ?? "/");
          return;
        } catch (e) {
          if (!isConnectionLost(errorText(e))) return;
        }
        if (link.isLost() || sessionId !== link.session()) return;
        link.setLost(true);
        log("error", "SSH connection lost - SFTP browser is now inactive");
      })
      .then((unlisten) => (gone ? unlisten() : (off = unlisten)));
    return () => {
      gone = true;
      off?.();
    };
  }, [link, sessionId]);
}

export interface ReconnectingTab {
  workspaceId: string;
  tabId: string;
  /** Where the remote pane goes when its folder no longer lists. */
  home: string | null;
}

/** Opens a new session for a lost tab, binds the tab to it and lists the remote folder again. */
export function useReconnect(link: TabLink, listings: Listings, { workspaceId, tabId, home }: ReconnectingTab) {
  const [reconnecting, setReconnecting] = useState(false);

  const reconnect = async () => {
    const workspace = store().workspaces.find((w) => w.id === workspaceId);
    if (!workspace || reconnecting) return;
    setReconnecting(true);
    log("info", `Reconnecting SFTP to ${workspace.serverName}...`);
    try {
      let fresh: string;
      try {
        fresh = await sshConnect(workspace.serverId);
      } catch (e) {
        log("error", reconnectFailureText(errorText(e)));
        return;
      }
      const p = link.pane();
      if (p) store().setSftpSession(fresh, { ...p, sessionId: fresh });
      link.rebind(fresh);
      store().setTabSessionId(workspaceId, tabId, fresh);
      link.setLost(false);
      log("success", `Reconnected to ${workspace.serverName}`);
      const path = p?.remotePath ?? "/";
      if (await listings.listRemote(path)) {
        log("info", `Reloaded directory: ${path}`);
        return;
      }
      log("warning", `Could not access ${path}, loading home directory`);
      const fallback = home ?? "/";
      if (await listings.listRemote(fallback)) log("info", `Loaded home directory: ${fallback}`);
      else log("error", "Could not load any directory after reconnection");
    } finally {
      setReconnecting(false);
    }
  };

  return { reconnecting, reconnect };
}
