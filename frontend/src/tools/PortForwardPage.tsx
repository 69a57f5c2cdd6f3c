import { CircleCheck, CircleStop, CircleX, Info, Network, Pencil, Play, Plus, Square, Trash } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../api/bridge";
import {
  portForwardCreate,
  portForwardDelete,
  portForwardList,
  portForwardStart,
  portForwardStop,
  portForwardUpdate,
} from "../api/tools";
import type { PortForward, PortForwardInput } from "../api/types";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { NumberInput } from "../components/NumberInput";
import { InputField } from "./InputField";
import { formatTransferred } from "../lib/format";
import { useAppStore } from "../store/appStore";
import { defaultForwardInput, forwardInputError, forwardTypes } from "./portForwardModel";

export const POLL_MS = 5000;

const toast = (type: "success" | "error", message: string) => useAppStore.getState().addToast(type, message);

const statusIcon = {
  active: <CircleCheck size={18} className="status-success" />,
  stopped: <CircleStop size={18} className="status-muted" />,
  error: <CircleX size={18} className="status-error" />,
};

function TypesInfo() {
  return (
    <div className="tools-info">
      <Info size={16} />
      <div>
        <strong>Port Forwarding Types</strong>
        <ul>
          <li>
            <b>Local → Remote</b>: Access remote services locally (e.g., remote database on localhost:5432)
          </li>
          <li>
            <b>Remote → Local</b>: Expose local services to remote (e.g., local dev server accessible from remote)
          </li>
          <li>
            <b>Dynamic (SOCKS)</b>: Coming soon! SOCKS proxy for routing traffic through SSH tunnel
          </li>
        </ul>
      </div>
    </div>
  );
}

function NoForwards({ onCreate }: { onCreate: () => void }) {
  return (
    <div className="tools-empty centered">
      <Network size={36} />
      <h3>No Port Forwards</h3>
      <p className="hint">Create your first port forward to access remote services locally</p>
      <button className="btn btn-primary" onClick={onCreate}>
        Create Port Forward
      </button>
    </div>
  );
}

interface FormProps {
  editing: boolean;
  input: PortForwardInput;
  onChange: (input: PortForwardInput) => void;
  onSave: () => void;
  onClose: () => void;
}

function PortField({ id, label, value, onChange }: { id: string; label: string; value: number; onChange: (port: number) => void }) {
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      <NumberInput id={id} className="input" value={value} onValueChange={onChange} />
    </div>
  );
}

function ForwardForm({ editing, input, onChange, onSave, onClose }: FormProps) {
  const set = (patch: Partial<PortForwardInput>) => onChange({ ...input, ...patch });
  return (
    <form
      className="tools-card forward-form"
      aria-label={editing ? "Edit Port Forward" : "Add Port Forward"}
      onSubmit={(e) => {
        e.preventDefault();
        onSave();
      }}
    >
      <div className="tools-card-head">
        <h3>{editing ? "Edit Port Forward" : "Add Port Forward"}</h3>
        <button type="button" className="btn btn-ghost" aria-label="Close form" onClick={onClose}>
          ×
        </button>
      </div>
      <div className="forward-grid">
        <InputField
          id="pf-name"
          label="Profile Name:"
          placeholder="e.g., Dev Server Database"
          value={input.name}
          onChange={(e) => set({ name: e.target.value })}
        />
        <div className="field">
          <label htmlFor="pf-type">Forward Type:</label>
          <select
            id="pf-type"
            className="input"
            value={input.type}
            onChange={(e) => set({ type: e.target.value as PortForwardInput["type"] })}
          >
            {forwardTypes.map((t) => (
              <option key={t.value} value={t.value}>
                {t.label}
              </option>
            ))}
          </select>
        </div>
        <PortField id="pf-local" label="Local Port:" value={input.localPort} onChange={(localPort) => set({ localPort })} />
        {input.type !== "dynamic" && (
          <>
            <InputField
              id="pf-host"
              label="Remote Host:"
              placeholder="localhost"
              value={input.remoteHost}
              onChange={(e) => set({ remoteHost: e.target.value })}
            />
            <PortField
              id="pf-remote"
              label="Remote Port:"
              value={input.remotePort}
              onChange={(remotePort) => set({ remotePort })}
            />
          </>
        )}
      </div>
      <label className="tools-check">
        <input type="checkbox" checked={input.autoStart} onChange={(e) => set({ autoStart: e.target.checked })} />
        Auto-start on connection
      </label>
      <label className="tools-check">
        <input
          type="checkbox"
          checked={input.autoReconnect}
          onChange={(e) => set({ autoReconnect: e.target.checked })}
        />
        Auto-reconnect on disconnect
      </label>
      <div className="modal-actions">
        <button type="button" className="btn btn-secondary" onClick={onClose}>
          Cancel
        </button>
        {/* Adding only creates the forward; the user starts it from its card. */}
        <button type="submit" className="btn btn-primary">
          {editing ? "Save Changes" : "Save"}
        </button>
      </div>
    </form>
  );
}

function ForwardCard({
  forward,
  toggling,
  onToggle,
  onEdit,
  onDelete,
}: {
  forward: PortForward;
  toggling: boolean;
  onToggle: () => void;
  onEdit: () => void;
  onDelete: () => void;
}) {
  const active = forward.status === "active";
  return (
    <li className="tools-card forward-card" aria-label={forward.name}>
      <div className="forward-main">
        {statusIcon[forward.status] ?? statusIcon.stopped}
        <div className="forward-text">
          <strong>{forward.name}</strong>
          <span className="hint">
            Local: {forward.localPort} → Remote: {forward.remoteHost}:{forward.remotePort}
          </span>
        </div>
        <div className="forward-actions">
          <button className="btn btn-secondary" disabled={toggling} onClick={onToggle}>
            {active ? <Square size={14} /> : <Play size={14} />}
            {active ? "Stop" : "Start"}
          </button>
          <button className="btn btn-ghost" onClick={onEdit}>
            <Pencil size={14} />
            Edit
          </button>
          <button className="btn btn-ghost" onClick={onDelete}>
            <Trash size={14} />
            Delete
          </button>
        </div>
      </div>
      <div className="forward-footer">
        <span>
          Status: <span className={`status-${forward.status}`}>{forward.status}</span>
        </span>
        {active && <span>Transferred: {formatTransferred(forward.bytesTransferred)}</span>}
        {forward.status === "error" && <span className="status-error">Error: {forward.errorMessage}</span>}
      </div>
    </li>
  );
}

export function PortForwardPage({ sessionId, serverId }: { sessionId: string; serverId: string }) {
  const [forwards, setForwards] = useState<PortForward[] | null>(null);
  // One notice that stays while the list cannot be read, not a toast per poll.
  const [pollError, setPollError] = useState<string | null>(null);
  const [formOpen, setFormOpen] = useState(false);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [input, setInput] = useState<PortForwardInput>(defaultForwardInput);
  const [deleting, setDeleting] = useState<PortForward | null>(null);
  // Forwards whose start or stop is running.
  const togglingRef = useRef(new Set<string>());
  const [toggling, setToggling] = useState<ReadonlySet<string>>(new Set());

  const load = useCallback(async () => {
    try {
      setForwards(await portForwardList(serverId));
      setPollError(null);
    } catch (e) {
      setPollError(errorText(e));
      setForwards((f) => f ?? []);
    }
  }, [serverId]);

  useEffect(() => {
    void load();
    const timer = setInterval(() => void load(), POLL_MS);
    return () => clearInterval(timer);
  }, [load]);

  const closeForm = () => {
    setFormOpen(false);
    setEditingId(null);
    setInput(defaultForwardInput);
  };

  const save = async () => {
    const problem = forwardInputError(input);
    if (problem) {
      toast("error", problem);
      return;
    }
    const verb = editingId ? "update" : "create";
    try {
      if (editingId) await portForwardUpdate(serverId, editingId, input);
      else await portForwardCreate(sessionId, serverId, input);
      toast("success", `Port forward ${verb}d successfully`);
      closeForm();
      void load();
    } catch (e) {
      toast("error", `Failed to ${verb} port forward: ${errorText(e)}`);
    }
  };

  const toggle = async (f: PortForward) => {
    // A second click while the first call runs would start the forward twice;
    // the ref refuses it even before the button shows as disabled.
    if (togglingRef.current.has(f.id)) return;
    togglingRef.current.add(f.id);
    setToggling(new Set(togglingRef.current));
    const stopping = f.status === "active";
    try {
      if (stopping) await portForwardStop(serverId, f.id);
      else await portForwardStart(sessionId, serverId, f.id);
      toast("success", `${stopping ? "Stopped" : "Started"} port forward: ${f.name}`);
    } catch (e) {
      toast("error", `Failed to ${stopping ? "stop" : "start"} port forward: ${errorText(e)}`);
    } finally {
      togglingRef.current.delete(f.id);
      setToggling(new Set(togglingRef.current));
    }
    void load();
  };

  const remove = async (f: PortForward) => {
    try {
      await portForwardDelete(serverId, f.id);
      toast("success", "Port forward deleted successfully");
    } catch (e) {
      toast("error", `Failed to delete port forward: ${errorText(e)}`);
    }
    void load();
  };

  const edit = (f: PortForward) => {
    const { name, type, localPort, remoteHost, remotePort, autoStart, autoReconnect } = f;
    setInput({ name, type, localPort, remoteHost, remotePort, autoStart, autoReconnect });
    setEditingId(f.id);
    setFormOpen(true);
  };

  const activeCount = forwards?.filter((f) => f.status === "active").length ?? 0;

  return (
    <div className="tools-page">
      <TypesInfo />
      {pollError && (
        <div className="tools-notice" role="alert">
          Failed to load port forwards: {pollError}
        </div>
      )}
      <div className="tools-section-head">
        <div>
          <h3>Active Forwards ({activeCount})</h3>
          <p className="hint">Manage SSH port forwarding tunnels</p>
        </div>
        <button className="btn btn-primary" onClick={() => setFormOpen(true)}>
          <Plus size={14} />
          Add Forward
        </button>
      </div>
      {formOpen && (
        <ForwardForm
          editing={editingId !== null}
          input={input}
          onChange={setInput}
          onSave={() => void save()}
          onClose={closeForm}
        />
      )}
      {forwards === null ? (
        <div className="centered loading">
          <div className="spinner" />
        </div>
      ) : forwards.length === 0 ? (
        // The open form is where the first forward is made: the invitation to make one steps aside.
        !formOpen && <NoForwards onCreate={() => setFormOpen(true)} />
      ) : (
        <ul className="forward-list">
          {forwards.map((f) => (
            <ForwardCard
              key={f.id}
              forward={f}
              toggling={toggling.has(f.id)}
              onToggle={() => void toggle(f)}
              onEdit={() => edit(f)}
              onDelete={() => setDeleting(f)}
            />
          ))}
        </ul>
      )}
      {deleting && (
        <ConfirmDialog
          title="Delete Port Forward"
          message={`Are you sure you want to delete "${deleting.name}"?`}
          confirmText="Delete"
          variant="danger"
          onConfirm={() => void remove(deleting)}
          onCancel={() => setDeleting(null)}
        />
      )}
    </div>
  );
}
