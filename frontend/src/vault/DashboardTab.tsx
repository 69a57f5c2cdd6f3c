import { Copy, Pencil, Plus } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { errorText } from "../api/bridge";
import type { VaultCommand, VaultNote, VaultProject } from "../api/types";
import { getVaultProject, listVaultNotes } from "../api/vault";
import { TabStrip } from "../components/TabStrip";
import { useAppStore } from "../store/appStore";
import { copyCommand } from "./copy";
import { CreateFirst } from "./CreateFirst";
import { ItemForm } from "./ItemForm";
import { type ItemKind, itemApi, itemKinds, itemMatches, itemSubtitle, type Kind, kindOrder, kinds, newestFirst, type VaultItem } from "./kinds";
import { noteText } from "./noteText";
import { ProjectTile } from "./project";
import { RiskBadge } from "./RiskBadge";
import { useVaultApp } from "./vaultContext";
import { useVaultWorkspace } from "./workspaceContext";

const SHOWN = 10;
type Lists = { notes: VaultNote[] } & Record<ItemKind, VaultItem[]>;
const emptyLists: Lists = { notes: [], credentials: [], ssh: [], apikeys: [], commands: [] };

const capitalised = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

function noteMatches(n: VaultNote, q: string) {
  return !q || n.title.toLowerCase().includes(q) || (n.content ?? "").toLowerCase().includes(q);
}

/** Dashboard filter: each kind searches its own two fields. */
function dashboardMatches(kind: ItemKind, item: VaultItem, q: string): boolean {
  if (!q) return true;
  if (kind === "apikeys") return item.name.toLowerCase().includes(q);
  return itemMatches(item, q);
}

export function DashboardTab({ active }: { active: boolean }) {
  const { projectId, openTab } = useVaultWorkspace();
  const { projects, openProjectForm } = useVaultApp();
  const [project, setProject] = useState<VaultProject | null>(null);
  const [lists, setLists] = useState<Lists>(emptyLists);
  const [kind, setKind] = useState<Kind>("notes");
  const [filter, setFilter] = useState("");
  const [form, setForm] = useState<{ kind: ItemKind; item?: VaultItem } | null>(null);
  const toast = useAppStore((s) => s.addToast);

  const loadLists = useCallback(async () => {
    try {
      const [notes, ...rest] = await Promise.all([listVaultNotes(projectId), ...itemKinds.map((k) => itemApi[k].list(projectId))]);
      setLists({ notes, ...(Object.fromEntries(itemKinds.map((k, i) => [k, rest[i]])) as Record<ItemKind, VaultItem[]>) });
    } catch (e) {
      toast("error", `Failed to load entities: ${errorText(e)}`);
    }
  }, [projectId, toast]);

  // The project again whenever the list changed, so an edit shows here too.
  useEffect(() => {
    getVaultProject(projectId).then(setProject, (e) => toast("error", `Failed to load project: ${errorText(e)}`));
  }, [projectId, projects, toast]);
  // Again each time the tab comes to the front: another tab may have changed the records.
  useEffect(() => {
    if (active) void loadLists();
  }, [active, loadLists]);

  if (!project) return <div className="vault-empty centered">Loading project...</div>;

  const q = filter.trim().toLowerCase();
  const info = kinds[kind];
  const all: (VaultNote | VaultItem)[] = kind === "notes" ? lists.notes : lists[kind];
  const matching = newestFirst<VaultNote | VaultItem>(
    kind === "notes" ? lists.notes.filter((n) => noteMatches(n, q)) : lists[kind].filter((i) => dashboardMatches(kind, i, q)),
  );
  const shown = matching.slice(0, SHOWN);

  const create = () => {
    if (kind === "notes") openTab({ title: "New Note", type: "note-edit" });
    else setForm({ kind });
  };
  const openItem = (item: VaultNote | VaultItem) => {
    if (kind === "notes") openTab({ title: (item as VaultNote).title || "Untitled Note", type: "note-edit", noteId: item.id });
    else setForm({ kind, item: item as VaultItem });
  };

  return (
    <div className="vault-dashboard">
      <header className="vault-dashboard-head">
        <ProjectTile project={project} size={48} />
        <div>
          <p className="hint">Project</p>
          <h2>{project.name}</h2>
          <p className="hint">{project.description || "No description provided"}</p>
        </div>
        <button className="icon-btn" title="Edit project" aria-label="Edit project" onClick={() => openProjectForm(project)}>
          <Pencil size={16} />
        </button>
      </header>
      <TabStrip label="Kinds" className="vault-kind-tabs" listClassName="vault-kinds">
        {kindOrder.map((k) => (
          <button key={k} role="tab" aria-selected={k === kind} onClick={() => setKind(k)}>
            {kinds[k].tabLabel} <span className="count-pill vault-count">{lists[k].length}</span>
          </button>
        ))}
      </TabStrip>
      <div className="vault-toolbar">
        <input aria-label="Filter" placeholder={`Filter ${info.plural}...`} value={filter} onChange={(e) => setFilter(e.target.value)} />
        <button className="btn btn-primary" onClick={create}>
          <Plus size={14} /> New {info.singular}
        </button>
      </div>
      <h3 className="vault-list-head">
        Recent {capitalised(info.plural)}
        {!q && (
          <span className="hint">
            {" "}
            (showing {shown.length} of {all.length})
          </span>
        )}
        {matching.length > SHOWN && (
          <button className="btn btn-ghost btn-small" onClick={() => openTab({ title: `All ${info.listTitle}`, type: info.listType })}>
            View all →
          </button>
        )}
      </h3>
      {shown.length === 0 ? (
        <div className="vault-empty">
          <p>No {info.plural} yet</p>
          {q ? (
            <p className="hint">No {info.plural} match your search</p>
          ) : (
            <CreateFirst kind={kind} onCreate={create} />
          )}
        </div>
      ) : (
        <ul className="vault-rows">
          {shown.map((item) => (
            <li key={item.id} className="vault-row">
              <button className="vault-row-open" onClick={() => openItem(item)}>
                {kind === "notes" ? (
                  <>
                    <span className="vault-row-title">{(item as VaultNote).title}</span>
                    <span className="hint vault-row-sub">{noteText((item as VaultNote).content)}</span>
                  </>
                ) : (
                  <>
                    <span className="vault-row-title">{(item as VaultItem).name}</span>
                    <span className="hint vault-row-sub">
                      {kind === "credentials" ? ((item as VaultItem & { username: string | null }).username ?? "") : itemSubtitle(kind, item as VaultItem)}
                    </span>
                  </>
                )}
              </button>
              {kind === "commands" && (
                <>
                  <span className="hint">{(item as VaultCommand).shellType}</span>
                  <RiskBadge level={(item as VaultCommand).riskLevel} />
                  <button className="icon-btn small" title="Copy command" aria-label="Copy command" onClick={() => void copyCommand((item as VaultCommand).command)}>
                    <Copy size={14} />
                  </button>
                </>
              )}
            </li>
          ))}
        </ul>
      )}
      {form && <ItemForm kind={form.kind} item={form.item} onClose={() => setForm(null)} onSaved={() => void loadLists()} />}
    </div>
  );
}
