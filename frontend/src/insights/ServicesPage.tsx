import { RefreshCw, Search } from "lucide-react";
import { useState } from "react";
import type { Service, ServiceAction } from "../api/types";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { serviceStateColor } from "./metricsModel";

const filters = [
  { id: "all", label: "All" },
  { id: "active", label: "Active" },
  { id: "inactive", label: "Inactive" },
  { id: "failed", label: "Failed" },
];

const actionLabels: Record<string, string> = {
  start: "Start",
  stop: "Stop",
  restart: "Restart",
  enable: "Enable",
  disable: "Disable",
};

interface Props {
  services: Service[];
  loading: boolean;
  /** Why the last load failed, shown in place of the list. */
  error: string;
  busy: ReadonlySet<string>;
  onReload: () => void;
  onAction: (action: ServiceAction, name: string) => void;
}

export function ServicesPage({ services, loading, error, busy, onReload, onAction }: Props) {
  const [query, setQuery] = useState("");
  const [filter, setFilter] = useState("all");
  const [asking, setAsking] = useState<{ action: ServiceAction; name: string } | null>(null);
  const q = query.toLowerCase();
  const shown = services.filter(
    (s) =>
      (filter === "all" || s.active_state === filter) &&
      (s.name.toLowerCase().includes(q) || s.description.toLowerCase().includes(q)),
  );
  const request = (action: ServiceAction, name: string) => {
    if (action === "stop" || action === "disable") setAsking({ action, name });
    else onAction(action, name);
  };

  return (
    <div className="insights-list">
      <div className="insights-toolbar">
        <div className="insights-search">
          <Search size={14} />
          <input className="input" placeholder="Search services..." value={query} onChange={(e) => setQuery(e.target.value)} />
        </div>
        <div className="insights-filters">
          {filters.map((f) => (
            <button
              key={f.id}
              className={`dashboard-page-btn${filter === f.id ? " active" : ""}`}
              aria-pressed={filter === f.id}
              onClick={() => setFilter(f.id)}
            >
              {f.label}
            </button>
          ))}
        </div>
        <button className="btn btn-ghost" aria-label="Refresh services" onClick={onReload}>
          <RefreshCw size={14} />
        </button>
      </div>
      <table className="insights-table">
        <thead>
          <tr>
            <th>Service</th>
            <th>State</th>
            <th>Sub-State</th>
            <th>Description</th>
            <th>Actions</th>
          </tr>
        </thead>
        <tbody>
          {shown.length === 0 ? (
            <tr>
              {!loading && error ? (
                <td colSpan={5} className="insights-empty insights-failed" role="alert">
                  Failed to load services: {error}
                </td>
              ) : (
                <td colSpan={5} className="insights-empty">
                  {loading ? "Loading services..." : "No services found"}
                </td>
              )}
            </tr>
          ) : (
            shown.map((s) => {
              const active = s.active_state === "active";
              const rowBusy = busy.has(s.name);
              const actions: ServiceAction[] = [active ? "stop" : "start", "restart", "enable", "disable"];
              return (
                <tr key={s.name}>
                  <td className="mono">{s.name}</td>
                  <td style={{ color: serviceStateColor(s.active_state) }}>{s.active_state}</td>
                  <td>{s.sub_state}</td>
                  <td>{s.description}</td>
                  <td className="insights-actions">
                    {actions.map((a) => (
                      <button key={a} className="btn btn-ghost" disabled={rowBusy} onClick={() => request(a, s.name)}>
                        {actionLabels[a]}
                      </button>
                    ))}
                  </td>
                </tr>
              );
            })
          )}
        </tbody>
      </table>
      {asking && (
        <ConfirmDialog
          title="Confirm Action"
          message={`Are you sure you want to ${asking.action} the service ${asking.name}?`}
          onConfirm={() => onAction(asking.action, asking.name)}
          onCancel={() => setAsking(null)}
        />
      )}
    </div>
  );
}
