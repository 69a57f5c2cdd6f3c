import { Search } from "lucide-react";
import { useState } from "react";
import type { NetworkConnection } from "../api/types";
import { connectionStateColor } from "./metricsModel";

export function NetworkPage({
  connections,
  error,
  onReload,
}: {
  connections: NetworkConnection[];
  /** Why the last load failed, shown in place of the list. */
  error: string;
  onReload: () => void;
}) {
  const [query, setQuery] = useState("");
  const q = query.toLowerCase();
  const shown = connections.filter((c) =>
    [c.protocol, c.local_address, c.remote_address, c.state, c.process].some((f) => f.toLowerCase().includes(q)),
  );
  return (
    <div className="insights-list">
      <div className="insights-toolbar">
        <div className="insights-search">
          <Search size={14} />
          <input className="input" placeholder="Search connections..." value={query} onChange={(e) => setQuery(e.target.value)} />
        </div>
        <span className="hint">{shown.length} connections</span>
      </div>
      <table className="insights-table">
        <thead>
          <tr>
            <th>Protocol</th>
            <th>Local Address</th>
            <th>Remote Address</th>
            <th>State</th>
            <th>Process</th>
          </tr>
        </thead>
        <tbody>
          {shown.length === 0 ? (
            <tr>
              {error ? (
                <td colSpan={5} className="insights-empty insights-failed" role="alert">
                  Failed to load connections: {error}{" "}
                  <button className="btn btn-ghost" onClick={onReload}>
                    Retry
                  </button>
                </td>
              ) : (
                <td colSpan={5} className="insights-empty">
                  No connections found
                </td>
              )}
            </tr>
          ) : (
            shown.map((c, i) => (
              <tr key={`${i}-${c.local_address}-${c.remote_address}`}>
                <td>{c.protocol}</td>
                <td className="mono">{c.local_address}</td>
                <td className="mono">{c.remote_address}</td>
                <td style={{ color: connectionStateColor(c.state) }}>{c.state}</td>
                <td>{c.process}</td>
              </tr>
            ))
          )}
        </tbody>
      </table>
    </div>
  );
}
