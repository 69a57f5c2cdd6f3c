import { PanelLeftClose, PanelLeftOpen, Plus, Search, Settings2, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useShortcut } from "../components/keymap";
import { NumberedNav } from "../components/NumberedNav";
import { useSidebarLayout } from "../components/useSidebarLayout";
import { useAppStore } from "../store/appStore";
import { keys, readText, writeText } from "../store/storage";
import type { VaultWorkspace } from "../store/vaultSlice";
import { ProjectTile } from "./project";
import { useVaultApp } from "./vaultContext";

type Tab = "projects" | "sessions";

export const tabCount = (n: number) => (n === 1 ? "1 tab" : `${n} tabs`);

export function VaultSidebar({ onOpen, onCloseWorkspace }: { onOpen: (projectId: string) => void; onCloseWorkspace: (w: VaultWorkspace) => void }) {
  const { projects, openProjectForm } = useVaultApp();
  const workspaces = useAppStore((s) => s.vaultWorkspaces);
  const activeId = useAppStore((s) => s.activeVaultWorkspaceId);
  const setActive = useAppStore((s) => s.setActiveVaultWorkspace);
  const [tab, setTabState] = useState<Tab>(() => (readText(keys.vaultSidebarActiveTab) === "sessions" ? "sessions" : "projects"));
  const [query, setQuery] = useState("");
  const { width, collapsedWidth, collapsed, setCollapsed, collapseByUser, resizing, startResize } = useSidebarLayout();
  const setTab = (t: Tab) => {
    writeText(keys.vaultSidebarActiveTab, t);
    setTabState(t);
  };

  // A session opened or closed: show the sessions.
  const count = useRef(workspaces.length);
  useEffect(() => {
    if (workspaces.length !== count.current && workspaces.length > 0) setTab("sessions");
    count.current = workspaces.length;
  }, [workspaces.length]);

  const search = useRef<HTMLInputElement>(null);
  useShortcut("vaultSearch", () => {
    setTab("projects");
    setCollapsed(false);
    setTimeout(() => search.current?.focus(), 100);
  });

  const q = query.trim().toLowerCase();
  const shown = projects.filter((p) => !q || p.name.toLowerCase().includes(q) || (p.description ?? "").toLowerCase().includes(q));
  const openIds = new Set(workspaces.map((w) => w.projectId));

  if (collapsed) {
    return (
      <aside className="vault-sidebar collapsed" style={{ width: collapsedWidth }} aria-label="Vault sidebar">
        <button className="icon-btn" aria-label="Expand Sidebar" title="Expand Sidebar" onClick={() => collapseByUser(false)}>
          <PanelLeftOpen size={18} />
        </button>
        <NumberedNav
          label="Open projects"
          navClass="vault-mini"
          itemClass="vault-session-number"
          items={workspaces.map((w) => ({ id: w.id, name: w.projectName }))}
          activeId={activeId}
          onSelect={setActive}
        />
      </aside>
    );
  }

  return (
    <aside className="vault-sidebar" style={{ width }} aria-label="Vault sidebar">
      <div
        className={resizing ? "vault-resizer active" : "vault-resizer"}
        role="separator"
        aria-orientation="vertical"
        aria-label="Resize sidebar"
        onMouseDown={(e) => {
          e.preventDefault();
          startResize();
        }}
      />
      <div className="vault-sidebar-tabs" role="tablist">
        <button role="tab" aria-selected={tab === "projects"} onClick={() => setTab("projects")}>
          Projects
        </button>
        <button role="tab" aria-selected={tab === "sessions"} onClick={() => setTab("sessions")}>
          Sessions <span className="count-pill vault-count">{workspaces.length}</span>
        </button>
        <button className="icon-btn" aria-label="Collapse Sidebar" title="Collapse Sidebar" onClick={() => collapseByUser(true)}>
          <PanelLeftClose size={18} />
        </button>
      </div>
      {tab === "projects" ? (
        <div className="vault-sidebar-body">
          <div className="vault-search">
            <Search size={14} aria-hidden="true" />
            <input ref={search} aria-label="Search projects" placeholder="Search projects..." value={query} onChange={(e) => setQuery(e.target.value)} />
          </div>
          <button className="btn btn-primary btn-block" onClick={() => openProjectForm()}>
            <Plus size={14} /> New Project
          </button>
          {shown.length === 0 ? (
            <div className="vault-empty small">
              <p>{q ? "No projects found" : "No projects yet"}</p>
              <p className="hint">{q ? "Try a different search term" : "Create your first project to get started"}</p>
            </div>
          ) : (
            <ul className="vault-project-list">
              {shown.map((p) => (
                <li key={p.id} className="vault-project-row">
                  <button className="vault-project-open" onClick={() => onOpen(p.id)}>
                    <ProjectTile project={p} ringed={openIds.has(p.id)} />
                    <span className="vault-project-text">
                      <span className="vault-project-name">{p.name}</span>
                      {p.description && <span className="hint">{p.description}</span>}
                    </span>
                  </button>
                  <button className="icon-btn small" title="Edit project" aria-label="Edit project" onClick={() => openProjectForm(p)}>
                    <Settings2 size={14} />
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      ) : (
        <div className="vault-sidebar-body">
          {workspaces.length === 0 ? (
            <div className="vault-empty small">
              <p>No active sessions</p>
              <p className="hint">Open a project to start a session</p>
            </div>
          ) : (
            <ul className="vault-project-list">
              {workspaces.map((w, i) => (
                <li key={w.id} className={w.id === activeId ? "vault-project-row active" : "vault-project-row"}>
                  <button className="vault-project-open" onClick={() => setActive(w.id)}>
                    <span className="vault-session-number">{i + 1}</span>
                    <span className="vault-project-text">
                      <span className="vault-project-name">{w.projectName}</span>
                      <span className="hint">{tabCount(w.tabs.length)}</span>
                    </span>
                  </button>
                  <button className="icon-btn small" title="Close Session" aria-label="Close Session" onClick={() => onCloseWorkspace(w)}>
                    <X size={14} />
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </aside>
  );
}
