import { RefreshCw, WifiOff } from "lucide-react";
import { useState } from "react";
import { errorText, sshConnect, sshDisconnect } from "../api";
import { useAppStore } from "../store/appStore";
import { log } from "./desktop";
import { reconnectFailureText } from "../lib/reconnectError";
import { pendingNotices } from "./sessionState";

const ESC = "\x1b";
const reconnectedNotice =
  `\r\n${ESC}[32m[RECONNECTED]${ESC}[0m Session restored\r\n` +
  `${ESC}[33m[NOTE]${ESC}[0m Previous session history was lost\r\n\r\n`;

const noop = () => undefined;

interface Props {
  sessionId: string;
  workspaceId: string;
  /** The tab now holds a new session. */
  onReconnected: () => void;
}

/** Covers an SSH terminal whose connection ended, offering to reconnect the tab to a new session. */
export function LostConnection({ sessionId, workspaceId, onReconnected }: Props) {
  const [reconnecting, setReconnecting] = useState(false);

  const reconnect = async () => {
    const workspace = useAppStore.getState().workspaces.find((w) => w.id === workspaceId);
    if (!workspace) {
      log("error", "Reconnection failed: Workspace not found");
      return;
    }
    const oldSession = sessionId;
    setReconnecting(true);
    log("info", `Reconnecting terminal to ${workspace.serverName}...`);
    try {
      const newSession = await sshConnect(workspace.serverId);
      const current = useAppStore.getState().workspaces.find((w) => w.id === workspaceId);
      const tab = current?.tabs.find((t) => t.sessionId === oldSession);
      if (!tab) {
        // The tab was closed while connecting: nothing would ever use the session.
        sshDisconnect(newSession).catch(noop);
        return;
      }
      pendingNotices.set(newSession, reconnectedNotice);
      useAppStore.getState().setTabSessionId(workspaceId, tab.id, newSession);
      onReconnected();
      log("success", `Reconnected to ${workspace.serverName}`);
    } catch (e) {
      log("error", reconnectFailureText(errorText(e)));
    } finally {
      setReconnecting(false);
    }
  };

  return (
    <div className="lost-overlay" role="alertdialog" aria-labelledby={`terminal-lost-${sessionId}`}>
      <div className="lost-card">
        <WifiOff size={28} className="lost-icon" aria-hidden />
        <h3 id={`terminal-lost-${sessionId}`}>Connection Lost</h3>
        <p>The SSH session has been disconnected. The terminal is no longer active.</p>
        <button type="button" className="btn btn-primary" onClick={reconnect} disabled={reconnecting}>
          <RefreshCw size={15} className={reconnecting ? "terminal-spin" : undefined} aria-hidden />
          {reconnecting ? "Reconnecting..." : "Reconnect"}
        </button>
        {!reconnecting && <p className="hint">Or close this tab and open a new terminal</p>}
      </div>
    </div>
  );
}
