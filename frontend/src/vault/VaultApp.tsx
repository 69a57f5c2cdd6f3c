import { FolderPlus, Lock } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { errorText } from "../api/bridge";
import { useShortcut } from "../components/keymap";
import type { VaultProject } from "../api/types";
import { listVaultProjects } from "../api/vault";
import { useAppStore } from "../store/appStore";
import type { VaultWorkspace } from "../store/vaultSlice";
import { CloseVaultWorkspaceDialog } from "./CloseVaultWorkspaceDialog";
import { DeleteProjectDialog } from "./DeleteProjectDialog";
import { ProjectForm } from "./ProjectForm";
import { VaultAppContext } from "./vaultContext";
import { VaultSidebar } from "./VaultSidebar";
import { VaultWorkspaceView } from "./VaultWorkspaceView";
import "./vault.css";

type FormState = { project?: VaultProject } | null;

/** The vault app: projects in the sidebar, each open project a workspace of tabs. */
export function VaultApp() {
  const [projects, setProjects] = useState<VaultProject[]>([]);
  const [form, setForm] = useState<FormState>(null);
  const [deleting, setDeleting] = useState<VaultProject | null>(null);
  const [closing, setClosing] = useState<VaultWorkspace | null>(null);
  const workspaces = useAppStore((s) => s.vaultWorkspaces);
  const activeId = useAppStore((s) => s.activeVaultWorkspaceId);

  const reloadProjects = useCallback(() => {
    listVaultProjects().then(
      (list) => {
        setProjects(list);
        // A renamed project's workspace shows the new name.
        const names = new Map(list.map((p) => [p.id, p.name]));
        useAppStore.setState((s) => ({
          vaultWorkspaces: s.vaultWorkspaces.map((w) => ({ ...w, projectName: names.get(w.projectId) ?? w.projectName })),
        }));
      },
      (e) => useAppStore.getState().addToast("error", `Failed to load projects: ${errorText(e)}`),
    );
  }, []);
  useEffect(reloadProjects, [reloadProjects]);

  // A deleted project's workspace has nothing left to show.
  const afterDelete = (project: VaultProject) => {
    const store = useAppStore.getState();
    const open = store.vaultWorkspaces.find((w) => w.projectId === project.id);
    if (open) store.closeVaultWorkspace(open.id);
    reloadProjects();
  };

  const open = (projectId: string) => {
    const project = projects.find((p) => p.id === projectId);
    if (!project) return;
    const store = useAppStore.getState();
    const opened = store.openVaultProject(project.id, project.name);
    store.addLog("info", `${opened ? "Opened" : "Switched to"} workspace: ${project.name}`);
  };

  useShortcut("nextVaultWorkspace", () => {
    const store = useAppStore.getState();
    const all = store.vaultWorkspaces;
    if (all.length < 2) return false;
    const next = all[(all.findIndex((w) => w.id === store.activeVaultWorkspaceId) + 1) % all.length];
    store.setActiveVaultWorkspace(next.id);
    store.addLog("info", `Switched to workspace: ${next.projectName}`);
  });
  useShortcut("closeVaultWorkspace", () => {
    const store = useAppStore.getState();
    const active = store.vaultWorkspaces.find((w) => w.id === store.activeVaultWorkspaceId);
    if (!active) return false;
    setClosing(active);
  });

  const context = useMemo(() => ({ projects, reloadProjects, openProjectForm: (project?: VaultProject) => setForm({ project }) }), [projects, reloadProjects]);

  return (
    <VaultAppContext value={context}>
      <div className="vault-app">
        <VaultSidebar onOpen={open} onCloseWorkspace={setClosing} />
        <section className="vault-main">
          {workspaces.length === 0 ? (
            <div className="vault-empty centered">
              <Lock size={40} aria-hidden="true" />
              <h1>VaultQ7 - Secure Knowledgebase</h1>
              {projects.length === 0 ? (
                <>
                  <p>Create your first project to get started</p>
                  <button className="btn btn-primary" onClick={() => setForm({})}>
                    <FolderPlus size={16} /> Create Your First Project
                  </button>
                </>
              ) : (
                <p>Select or open a project from the sidebar</p>
              )}
            </div>
          ) : (
            workspaces.map((w) => (
              <div key={w.id} className="vault-pane" hidden={w.id !== activeId}>
                <VaultWorkspaceView workspaceId={w.id} onCloseWorkspace={() => setClosing(w)} />
              </div>
            ))
          )}
        </section>
      </div>
      {form && (
        <ProjectForm
          project={form.project}
          onClose={() => setForm(null)}
          onSaved={reloadProjects}
          onDelete={(p) => {
            setForm(null);
            setDeleting(p);
          }}
        />
      )}
      {deleting && <DeleteProjectDialog project={deleting} onClose={() => setDeleting(null)} onDeleted={() => afterDelete(deleting)} />}
      {closing && <CloseVaultWorkspaceDialog workspace={closing} onClose={() => setClosing(null)} />}
    </VaultAppContext>
  );
}
