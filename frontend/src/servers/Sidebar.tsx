import { Layers, PanelLeftClose, PanelLeftOpen, Server as ServerIcon, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useShortcut } from "../components/keymap";
import { NumberedNav } from "../components/NumberedNav";
import { useSidebarLayout } from "../components/useSidebarLayout";
import { useAppStore } from "../store/appStore";
import { keys, readText, writeText } from "../store/storage";
import { CloseWorkspaceDialog } from "../components/CloseWorkspaceDialog";
import { loadServersAndFolders } from "./loadServers";
import { ServerTree } from "./ServerTree";
import "./servers.css";

export type SidebarTab = "servers" | "sessions";


const readTab = (): SidebarTab => (readText(keys.sidebarActiveTab) === "sessions" ? "sessions" : "servers");
const tabCount = (n: number) => (n === 1 ? "1 tab" : `${n} tabs`);

function SessionsList({ onClose }: { onClose: (workspaceId: string) => void }) {
  const workspaces = useAppStore((s) => s.workspaces);
  const activeId = useAppStore((s) => s.activeWorkspaceId);
  const setActive = useAppStore((s) => s.setActiveWorkspace);
  if (workspaces.length === 0) {
    return (
      <div className="tree-empty">
        <p className="tree-empty-title">No active sessions</p>
        <p className="hint">Voderir to a server to start a session</p>
      </div>
    );
  }
  return (
    <ul className="sessions-list" aria-label="Sessions">
      {workspaces.map((w, i) => (
        <li key={w.id} className={w.id === activeId ? "session-item active" : "session-item"}>
          <button
            type="button"
            className="session-main"
            aria-current={w.id === activeId ? "true" : undefined}
            onClick={() => setActive(w.id)}
          >
            <span className="session-number">{i + 1}</span>
            <span className="session-text">
              <span className="session-name">{w.serverName}</span>
              <span className="hint">{tabCount(w.tabs.length)}</span>
            </span>
          </button>
          <button
            type="button"
            className="icon-btn session-close"
            aria-label="Close Session"
            title="Close Session"
            onClick={() => onClose(w.id)}
          >
            <X size={14} />
          </button>
        </li>
      ))}
    </ul>
  );
}

/** The servers app's left column: the server tree and the open workspaces. */
export function Sidebar() {
  const workspaces = useAppStore((s) => s.workspaces);
  const activeId = useAppStore((s) => s.activeWorkspaceId);
  const setActive = useAppStore((s) => s.setActiveWorkspace);
  const { width, collapsedWidth, collapsed, setCollapsed, collapseByUser, resizing, startResize } = useSidebarLayout();
  const [tab, setTabState] = useState<SidebarTab>(readTab);
  const [closing, setClosing] = useState<string | null>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const [focusRequest, setFocusRequest] = useState(0);

  // Latest values for the window key handler, and the view to go back to after a Ctrl/Cmd+K.
  const current = useRef({ collapsed, tab });
  current.current = { collapsed, tab };
  const remembered = useRef<{ collapsed: boolean; tab: SidebarTab } | null>(null);

  const setTab = (next: SidebarTab) => {
    writeText(keys.sidebarActiveTab, next);
    setTabState(next);
  };
  const setTabRef = useRef(setTab);
  setTabRef.current = setTab;

  useEffect(() => {
    void loadServersAndFolders();
  }, []);

  // A workspace opened or closed: show the list of them.
  const count = workspaces.length;
  const lastCount = useRef(count);
  useEffect(() => {
    if (count === lastCount.current) return;
    lastCount.current = count;
    if (count > 0) setTabRef.current("sessions");
  }, [count]);

  // The sidebar stays mounted behind other apps and the lock screen; the keymap
  // hands these keys over only while the servers app is shown.
  useShortcut("serverSearch", () => {
    remembered.current ??= { ...current.current };
    setCollapsed(false);
    setTabRef.current("servers");
    setFocusRequest((n) => n + 1);
  });
  useShortcut("serverSearchBack", () => {
    const back = remembered.current;
    if (!back) return false;
    remembered.current = null;
    setCollapsed(back.collapsed);
    setTabRef.current(back.tab);
  });

  useEffect(() => {
    if (focusRequest === 0) return;
    searchRef.current?.focus();
    searchRef.current?.select();
  }, [focusRequest]);

  const closeDialog = closing && <CloseWorkspaceDialog workspaceId={closing} onClose={() => setClosing(null)} />;

  if (collapsed) {
    return (
      <aside className="sidebar collapsed" style={{ width: collapsedWidth }} aria-label="Sidebar">
        <button
          type="button"
          className="icon-btn sidebar-toggle"
          aria-label="Expand Sidebar"
          title="Expand Sidebar"
          onClick={() => collapseByUser(false)}
        >
          <PanelLeftOpen size={18} />
        </button>
        <NumberedNav
          label="Workspaces"
          navClass="sidebar-mini"
          itemClass="mini-workspace"
          items={workspaces.map((w) => ({ id: w.id, name: w.serverName }))}
          activeId={activeId}
          onSelect={setActive}
        />
        {closeDialog}
      </aside>
    );
  }

  return (
    <aside className="sidebar" style={{ width }} aria-label="Sidebar">
      <div className="sidebar-tabs" role="tablist">
        <button
          type="button"
          role="tab"
          aria-selected={tab === "servers"}
          className={tab === "servers" ? "sidebar-tab active" : "sidebar-tab"}
          onClick={() => setTab("servers")}
        >
          <ServerIcon size={14} />
          Servers
        </button>
        <button
          type="button"
          role="tab"
          aria-selected={tab === "sessions"}
          className={tab === "sessions" ? "sidebar-tab active" : "sidebar-tab"}
          onClick={() => setTab("sessions")}
        >
          <Layers size={14} />
          Sessions
          <span className="count-pill sidebar-count">{workspaces.length}</span>
        </button>
        <button
          type="button"
          className="icon-btn sidebar-toggle"
          aria-label="Collapse Sidebar"
          title="Collapse Sidebar"
          onClick={() => collapseByUser(true)}
        >
          <PanelLeftClose size={18} />
        </button>
      </div>
      <div className="sidebar-content" role="tabpanel">
        {tab === "servers" ? <ServerTree searchRef={searchRef} /> : <SessionsList onClose={setClosing} />}
      </div>
      <div
        className={resizing ? "sidebar-resizer active" : "sidebar-resizer"}
        role="separator"
        aria-orientation="vertical"
        aria-label="Resize sidebar"
        onMouseDown={(e) => {
          e.preventDefault();
          startResize();
        }}
      />
      {closeDialog}
    </aside>
  );
}
