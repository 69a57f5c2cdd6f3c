import {
  Activity,
  ChevronDown,
  FileText,
  FolderOpen,
  Laptop,
  Plus,
  Server as ServerIcon,
  SquareTerminal,
  Wrench,
  X,
} from "lucide-react";
import { type ReactNode, Suspense, useEffect, useRef, useState } from "react";
import { useFeatureViews } from "../components/featureViews";
import { Loading } from "../components/Loading";
import { useShortcut } from "../components/keymap";
import { useAppStore } from "../store/appStore";
import type { EditorTab, TabType, Workspace, WorkspaceTab } from "../store/types";
import { closeTab, LOCAL_SERVER_ID, type OpenKind, openTab, switchToNextWorkspace } from "../store/workspaceActions";
import { CloseWorkspaceDialog } from "../components/CloseWorkspaceDialog";
import { ErrorBoundary } from "../components/ErrorBoundary";
import { UnsavedChangesDialog } from "../components/UnsavedChangesDialog";
import { useNarrowerThan } from "../components/useNarrowerThan";
import { TabStrip } from "../components/TabStrip";
import "./workspaces.css";

const menuEntries: { kind: OpenKind; label: string; description: string; icon: ReactNode }[] = [
  { kind: "terminal", label: "Terminal", description: "Open SSH terminal", icon: <SquareTerminal size={16} /> },
  { kind: "sftp", label: "SFTP Browser", description: "Browse remote files", icon: <FolderOpen size={16} /> },
  { kind: "insights", label: "Server Insights", description: "Monitor server metrics", icon: <Activity size={16} /> },
  { kind: "tools", label: "Tools", description: "Port forwarding, SSH keys, passwords", icon: <Wrench size={16} /> },
];

const emptyEntries: { kind: OpenKind; label: string; icon: ReactNode }[] = [
  { kind: "terminal", label: "Terminal", icon: <SquareTerminal size={22} /> },
  { kind: "sftp", label: "SFTP Browser", icon: <FolderOpen size={22} /> },
  { kind: "insights", label: "Insights", icon: <Activity size={22} /> },
  { kind: "tools", label: "Tools", icon: <Wrench size={22} /> },
];

const tabIcons: Partial<Record<TabType, ReactNode>> = {
  terminal: <SquareTerminal size={13} />,
  "local-terminal": <Laptop size={13} />,
  filemanager: <FolderOpen size={13} />,
  insights: <Activity size={13} />,
  tools: <Wrench size={13} />,
  editor: <FileText size={13} />,
};

/** Below this width (in root ems) the buttons beside the tabs give way to their icons. */
const LABELS_FROM_REM = 40;

const paneId = (tabId: string) => `ws-pane-${tabId}`;
const tabButtonId = (tabId: string) => `ws-tab-${tabId}`;
const focusable = 'textarea, input, select, button:not([disabled]), a[href], [tabindex]:not([tabindex="-1"])';

/** Moves the focus into the active workspace's shown tab (its terminal, say), else onto the tab itself. */
function focusActiveTab() {
  const { workspaces, activeWorkspaceId } = useAppStore.getState();
  const tabId = workspaces.find((w) => w.id === activeWorkspaceId)?.activeTabId;
  if (!tabId) return;
  const inside = document.getElementById(paneId(tabId))?.querySelector<HTMLElement>(focusable);
  (inside ?? document.getElementById(tabButtonId(tabId)))?.focus();
}

/** Ctrl/Cmd+Tab moves to the next workspace; mount it once for the whole work area. */
export function useWorkspaceSwitchKey() {
  useShortcut("nextWorkspace", () => {
    switchToNextWorkspace();
    // The focus stayed in the workspace just hidden; follow the switch once the new one is shown.
    setTimeout(focusActiveTab);
  });
}

/** Runs tab requests, remembering which kinds are waiting so their buttons read "Opening...". */
function useOpener(workspaceId: string) {
  const [pending, setPending] = useState<ReadonlySet<OpenKind>>(new Set());
  const open = async (kind: OpenKind) => {
    if (pending.has(kind)) return;
    setPending((p) => new Set(p).add(kind));
    try {
      await openTab(workspaceId, kind);
    } finally {
      setPending((p) => {
        const next = new Set(p);
        next.delete(kind);
        return next;
      });
    }
  };
  return { pending, open };
}

function NewTabMenu({ pending, open }: ReturnType<typeof useOpener>) {
  const [menuOpen, setMenuOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!menuOpen) return;
    const onDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) setMenuOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setMenuOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [menuOpen]);

  return (
    <div className="ws-new-tab" ref={ref}>
      <button
        className="ws-bar-btn"
        title="New Tab"
        aria-label="New Tab"
        aria-haspopup="menu"
        aria-expanded={menuOpen}
        onClick={() => setMenuOpen((o) => !o)}
      >
        <Plus size={14} />
        <span className="ws-bar-label">New Tab</span>
        <ChevronDown size={12} />
      </button>
      {menuOpen && (
        <div className="ws-menu" role="menu">
          {menuEntries.map((entry) => {
            const busy = pending.has(entry.kind);
            return (
              <button
                key={entry.kind}
                role="menuitem"
                className="ws-menu-item"
                disabled={busy}
                onClick={() => {
                  setMenuOpen(false);
                  void open(entry.kind);
                }}
              >
                <span className="ws-menu-icon">{entry.icon}</span>
                <span className="ws-menu-text">
                  <span className="ws-menu-label">{busy ? "Opening..." : entry.label}</span>
                  <span className="ws-menu-desc">{entry.description}</span>
                </span>
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}

/** A dashboard loads with its first tab; a fault in it stays inside that tab. */
function Dashboard({ children }: { children: ReactNode }) {
  return (
    <ErrorBoundary>
      <Suspense fallback={<Loading />}>{children}</Suspense>
    </ErrorBoundary>
  );
}

function TabContent({ tab, workspace, visible }: { tab: WorkspaceTab; workspace: Workspace; visible: boolean }) {
  const { TerminalView, FileManagerView, EditorView, ToolsDashboard, InsightsDashboard } = useFeatureViews();
  switch (tab.type) {
    case "terminal":
    case "local-terminal":
      return (
        <TerminalView
          sessionId={tab.sessionId}
          workspaceId={workspace.id}
          isLocal={tab.type === "local-terminal"}
          isActive={visible}
        />
      );
    case "editor":
      if (!tab.filePath) return <div className="centered hint">No file selected</div>;
      return (
        <Suspense fallback={<Loading text="Loading editor..." />}>
          <EditorView
            workspaceId={workspace.id}
            tabId={tab.id}
            sessionId={tab.sessionId}
            filePath={tab.filePath}
            fileContent={tab.fileContent ?? ""}
          />
        </Suspense>
      );
    case "filemanager":
      return (
        <FileManagerView
          sessionId={tab.sessionId}
          workspaceId={workspace.id}
          tabId={tab.id}
          username={tab.username}
          protocol={tab.protocol}
        />
      );
    case "insights":
      return (
        <Dashboard>
          <InsightsDashboard sessionId={tab.sessionId} serverId={workspace.serverId} isActive={visible} />
        </Dashboard>
      );
    case "tools":
      return (
        <Dashboard>
          <ToolsDashboard
            sessionId={tab.sessionId}
            serverId={workspace.serverId}
            isLocal={Boolean(tab.isLocal) || workspace.serverId === LOCAL_SERVER_ID}
          />
        </Dashboard>
      );
    default:
      return <div className="centered hint">Unknown tab type</div>;
  }
}

function EmptyWorkspace({ workspace, opener }: { workspace: Workspace; opener: ReturnType<typeof useOpener> }) {
  const isLocal = workspace.serverId === LOCAL_SERVER_ID;
  const { pending, open } = opener;
  return (
    <div className="ws-empty centered">
      <div className="ws-empty-icon">{isLocal ? <Laptop size={28} /> : <ServerIcon size={28} />}</div>
      <h2>Connected to {workspace.serverName}</h2>
      <p className="hint">Choose what you'd like to open</p>
      {isLocal ? (
        <button className="btn btn-primary" disabled={pending.has("terminal")} onClick={() => void open("terminal")}>
          <SquareTerminal size={16} />
          {pending.has("terminal") ? "Opening..." : "Open Terminal"}
        </button>
      ) : (
        <div className="ws-empty-grid">
          {emptyEntries.map((entry) => (
            <button
              key={entry.kind}
              className="ws-empty-card"
              disabled={pending.has(entry.kind)}
              onClick={() => void open(entry.kind)}
            >
              {entry.icon}
              <span>{pending.has(entry.kind) ? "Opening..." : entry.label}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

/** A button beside the tabs; in a narrow bar only its icon shows, its label in the tooltip. */
function BarButton(props: { icon: ReactNode; label: string; disabled: boolean; onClick: () => void }) {
  const { icon, label, disabled, onClick } = props;
  return (
    <button className="ws-bar-btn" title={label} aria-label={label} disabled={disabled} onClick={onClick}>
      {icon}
      <span className="ws-bar-label">{label}</span>
    </button>
  );
}

interface Props {
  workspaceId: string;
  /** Hidden workspaces stay mounted so their terminals keep running. */
  isActive?: boolean;
}

export function WorkspaceView({ workspaceId, isActive = true }: Props) {
  const workspace = useAppStore((s) => s.workspaces.find((w) => w.id === workspaceId));
  const host = useAppStore((s) => s.servers.find((x) => x.id === workspace?.serverId)?.host);
  const opener = useOpener(workspaceId);
  const [closing, setClosing] = useState(false);
  const [unsavedTabId, setUnsavedTabId] = useState<string | null>(null);
  const tabBar = useRef<HTMLDivElement>(null);
  const compact = useNarrowerThan(tabBar, LABELS_FROM_REM);

  if (!workspace) {
    return (
      <div className="ws-view centered hint" style={{ display: isActive ? undefined : "none" }}>
        Workspace not found
      </div>
    );
  }

  const isLocal = workspace.serverId === LOCAL_SERVER_ID;
  const unsavedTab = workspace.tabs.find((t): t is EditorTab => t.id === unsavedTabId && t.type === "editor");
  const requestClose = (tab: WorkspaceTab) => {
    if (tab.type === "editor" && tab.isModified && tab.filePath) setUnsavedTabId(tab.id);
    else closeTab(workspace.id, tab.id);
  };

  return (
    <section className="ws-view" style={{ display: isActive ? undefined : "none" }} aria-label={workspace.serverName}>
      <div className={compact ? "ws-tabbar compact" : "ws-tabbar"} ref={tabBar}>
        <TabStrip label="Tabs" className="ws-strip" listClassName="ws-tabs">
          {workspace.tabs.map((tab) => {
            const active = tab.id === workspace.activeTabId;
            return (
              <div key={tab.id} className={`ws-tab${active ? " active" : ""}`}>
                <button
                  id={tabButtonId(tab.id)}
                  role="tab"
                  aria-selected={active}
                  aria-controls={paneId(tab.id)}
                  className="ws-tab-main"
                  title={tab.type === "editor" ? (tab.filePath ?? tab.title) : tab.title}
                  onClick={() => useAppStore.getState().setActiveTab(workspace.id, tab.id)}
                >
                  <span className="ws-tab-icon">{tabIcons[tab.type]}</span>
                  <span className="ws-tab-title">{tab.title}</span>
                  {tab.type === "editor" && tab.isModified && <span className="ws-tab-modified">•</span>}
                </button>
                <button className="ws-tab-close" aria-label={`Close ${tab.title}`} onClick={() => requestClose(tab)}>
                  <X size={12} />
                </button>
              </div>
            );
          })}
        </TabStrip>
        <div className="ws-bar-actions">
          {isLocal ? (
            <BarButton
              icon={<Plus size={14} />}
              label={opener.pending.has("terminal") ? "Opening..." : "New Local Terminal"}
              disabled={opener.pending.has("terminal")}
              onClick={() => void opener.open("terminal")}
            />
          ) : (
            <NewTabMenu {...opener} />
          )}
          <BarButton
            icon={<Wrench size={14} />}
            label={opener.pending.has("tools") ? "Opening..." : "Tools"}
            disabled={opener.pending.has("tools")}
            onClick={() => void opener.open("tools")}
          />
        </div>
      </div>

      <div className="ws-content">
        {workspace.tabs.length === 0 ? (
          <EmptyWorkspace workspace={workspace} opener={opener} />
        ) : (
          workspace.tabs.map((tab) => {
            const shown = tab.id === workspace.activeTabId;
            return (
              <div
                key={tab.id}
                id={paneId(tab.id)}
                className="ws-pane"
                role="tabpanel"
                aria-label={tab.title}
                style={{ display: shown ? undefined : "none" }}
              >
                <TabContent tab={tab} workspace={workspace} visible={isActive && shown} />
              </div>
            );
          })
        )}
      </div>

      <footer className="ws-footer">
        <span className="ws-footer-server">
          {isLocal ? <Laptop size={13} /> : <ServerIcon size={13} />}
          {workspace.serverName}
        </span>
        {!isLocal && <span className="ws-footer-host">{host ?? "Unknown"}</span>}
        <button className="ws-footer-close" onClick={() => setClosing(true)}>
          <X size={13} />
          Close Workspace
        </button>
      </footer>

      {closing && <CloseWorkspaceDialog workspaceId={workspace.id} onClose={() => setClosing(false)} />}
      {unsavedTab?.filePath && (
        <UnsavedChangesDialog
          workspaceId={workspace.id}
          tab={{ ...unsavedTab, filePath: unsavedTab.filePath }}
          onClose={() => setUnsavedTabId(null)}
        />
      )}
    </section>
  );
}
