import { Plus, X } from "lucide-react";
import { useMemo, useRef, useState } from "react";
import { ContextMenu } from "../components/ContextMenu";
import { Modal } from "../components/Modal";
import { TabStrip } from "../components/TabStrip";
import { useAppStore } from "../store/appStore";
import type { VaultTab, VaultTabType } from "../store/vaultSlice";
import { DashboardTab } from "./DashboardTab";
import { kindOfListTab, kindOrder, kinds } from "./kinds";
import { ListTab } from "./ListTab";
import { NoteEditorTab } from "./NoteEditorTab";
import { tabCount } from "./VaultSidebar";
import { VaultWorkspaceContext, type VaultWorkspaceApi } from "./workspaceContext";

const newTabChoices: { title: string; type: VaultTabType; hint: string }[] = [
  { title: "Dashboard", type: "dashboard", hint: "Project overview" },
  ...kindOrder.map((k) => ({ title: kinds[k].listTitle, type: kinds[k].listType, hint: kinds[k].menuHint })),
  { title: "Whiteboard", type: "whiteboard", hint: "Draw and sketch ideas" },
];

const emptyChoices = newTabChoices.filter((c) => ["dashboard", "notes-list", "credentials-list", "commands-list", "whiteboard"].includes(c.type));

function TabContent({ tab, active }: { tab: VaultTab; active: boolean }) {
  if (tab.type === "dashboard") return <DashboardTab active={active} />;
  if (tab.type === "note-edit") return <NoteEditorTab tab={tab} />;
  if (tab.type === "whiteboard")
    return (
      <div className="vault-empty centered">
        <h2>Whiteboard / Canvas</h2>
        <p>Drawing and sketching functionality</p>
        <p className="hint">This feature will allow you to create diagrams, sketches, and visual notes</p>
      </div>
    );
  const kind = kindOfListTab(tab.type);
  if (kind) return <ListTab kind={kind} active={active} />;
  return (
    <div className="vault-empty centered">
      <h2>{tab.title}</h2>
      <p>Tab type: {tab.type}</p>
      <p className="hint">Content for this tab will be implemented soon</p>
    </div>
  );
}

export function VaultWorkspaceView({ workspaceId, onCloseWorkspace }: { workspaceId: string; onCloseWorkspace: () => void }) {
  const workspace = useAppStore((s) => s.vaultWorkspaces.find((w) => w.id === workspaceId));
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const [asking, setAsking] = useState<VaultTab | null>(null);
  const saves = useRef(new Map<string, () => Promise<boolean>>());

  const api = useMemo<VaultWorkspaceApi | null>(() => {
    if (!workspace) return null;
    return {
      workspaceId,
      projectId: workspace.projectId,
      projectName: workspace.projectName,
      openTab: (fields) => {
        const store = useAppStore.getState();
        const current = store.vaultWorkspaces.find((w) => w.id === workspaceId);
        const same = fields.noteId && current?.tabs.find((t) => t.type === "note-edit" && t.noteId === fields.noteId);
        if (same) store.setActiveVaultTab(workspaceId, same.id);
        else store.addVaultTab(workspaceId, fields);
      },
      registerSave: (tabId, save) => {
        if (save) saves.current.set(tabId, save);
        else saves.current.delete(tabId);
      },
    };
  }, [workspaceId, workspace?.projectId, workspace?.projectName]);

  if (!workspace || !api) return <div className="vault-empty centered">Workspace not found</div>;
  const store = useAppStore.getState();

  const addTab = (title: string, type: VaultTabType) => {
    store.addVaultTab(workspaceId, { title, type });
    store.addLog("info", `Opened ${title} tab`);
  };
  const closeTab = (tab: VaultTab) => {
    if (tab.isModified) setAsking(tab);
    else store.closeVaultTab(workspaceId, tab.id);
  };
  const saveAndClose = async (tab: VaultTab) => {
    setAsking(null);
    const save = saves.current.get(tab.id);
    if (save && !(await save())) return;
    store.addToast("success", "Changes saved");
    store.closeVaultTab(workspaceId, tab.id);
  };

  return (
    <VaultWorkspaceContext value={api}>
      <div className="vault-workspace">
        <div className="vault-tabstrip">
          <TabStrip label="Vault tabs" className="vault-strip" listClassName="vault-tabs">
            {workspace.tabs.map((t) => (
              <div key={t.id} className={t.id === workspace.activeTabId ? "vault-tab active" : "vault-tab"}>
                <button role="tab" aria-selected={t.id === workspace.activeTabId} onClick={() => store.setActiveVaultTab(workspaceId, t.id)}>
                  {t.title}
                  {t.isModified && <span className="vault-modified"> •</span>}
                </button>
                <button className="icon-btn small" aria-label={`Close ${t.title}`} onClick={() => closeTab(t)}>
                  <X size={12} />
                </button>
              </div>
            ))}
          </TabStrip>
          <button
            className="icon-btn small"
            aria-label="New Tab"
            title="New Tab"
            onClick={(e) => {
              const r = e.currentTarget.getBoundingClientRect();
              setMenuAt({ x: r.left, y: r.bottom });
            }}
          >
            <Plus size={14} />
          </button>
        </div>
        <div className="vault-tab-body">
          {workspace.tabs.length === 0 ? (
            <div className="vault-empty centered">
              <h2>{workspace.projectName}</h2>
              <p>Open a tab to start working with your vault</p>
              <div className="vault-empty-actions">
                {emptyChoices.map((c) => (
                  <button key={c.type} className="btn btn-secondary" onClick={() => addTab(c.title, c.type)}>
                    {c.title}
                  </button>
                ))}
              </div>
            </div>
          ) : (
            workspace.tabs.map((t) => (
              <div key={t.id} className="vault-tab-pane" hidden={t.id !== workspace.activeTabId}>
                <TabContent tab={t} active={t.id === workspace.activeTabId} />
              </div>
            ))
          )}
        </div>
        <footer className="vault-footer">
          <span>{workspace.projectName}</span>
          <span className="hint">{tabCount(workspace.tabs.length)}</span>
          <button className="btn btn-ghost btn-small" onClick={onCloseWorkspace}>
            Close Workspace
          </button>
        </footer>
      </div>
      {menuAt && (
        <ContextMenu
          x={menuAt.x}
          y={menuAt.y}
          label="New Tab"
          className="vault-new-tab-menu"
          onClose={() => setMenuAt(null)}
          entries={newTabChoices.map((c) => ({ label: c.title, hint: c.hint, onSelect: () => addTab(c.title, c.type) }))}
        />
      )}
      {asking && (
        <Modal title="Unsaved Changes" onClose={() => setAsking(null)} onEscape={() => setAsking(null)} className="modal confirm-dialog">
          <p>Do you want to save changes to "{asking.title}"?</p>
          <div className="modal-actions">
            <button className="btn btn-secondary" onClick={() => setAsking(null)}>
              Cancel
            </button>
            <button
              className="btn btn-warning"
              onClick={() => {
                setAsking(null);
                store.closeVaultTab(workspaceId, asking.id);
              }}
            >
              Don't Save
            </button>
            <button className="btn btn-primary" onClick={() => void saveAndClose(asking)}>
              Save
            </button>
          </div>
        </Modal>
      )}
    </VaultWorkspaceContext>
  );
}
