import "@xterm/xterm/css/xterm.css";
import { type MouseEvent as ReactMouseEvent, useCallback, useState } from "react";
import type { TerminalViewProps } from "../components/featureViews";
import { useAppStore } from "../store/appStore";
import { LostConnection } from "./LostConnection";
import { TerminalSearchBar } from "./TerminalSearchBar";
import { type MenuState, TerminalMenu } from "./TerminalMenu";
import { terminalThemes } from "./terminalThemes";
import { useTerminalSession } from "./useTerminalSession";
import "./terminal.css";

export type { TerminalViewProps };

export function TerminalView({ sessionId, workspaceId, isLocal = false, isActive = true }: TerminalViewProps) {
  const theme = useAppStore((s) => s.theme);
  const session = useTerminalSession(sessionId, isLocal, isActive);
  const { boundRef, disconnected } = session;
  const [menu, setMenu] = useState<MenuState | null>(null);
  const closeMenu = useCallback(() => setMenu(null), []);

  const onContextMenu = (e: ReactMouseEvent) => {
    e.preventDefault();
    const selection = boundRef.current?.term.getSelection() ?? "";
    setMenu({ x: e.clientX, y: e.clientY, selection, sessionId });
  };

  const scheme = terminalThemes[theme];
  const showLost = disconnected && !isLocal;

  return (
    <div className="terminal-view">
      <TerminalSearchBar
        boundRef={boundRef}
        results={session.results}
        clearResults={() => session.setResults(null)}
        hidden={showLost}
        keyEnabled={isActive && !disconnected}
      />

      <div
        className="terminal-container"
        data-session-id={sessionId}
        style={{ background: scheme.background, opacity: showLost ? 0.4 : 1 }}
        onContextMenu={onContextMenu}
      >
        <div className="terminal-host" ref={session.hostRef} />
      </div>

      {menu?.sessionId === sessionId && (
        <TerminalMenu menu={menu} boundRef={boundRef} sendInput={session.sendInput} onClose={closeMenu} />
      )}

      {showLost && (
        <LostConnection sessionId={sessionId} workspaceId={workspaceId} onReconnected={() => session.setDisconnected(false)} />
      )}
    </div>
  );
}
