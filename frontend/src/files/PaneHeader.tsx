import { HardDrive, Home, RefreshCw, Server } from "lucide-react";

interface Props {
  remote: boolean;
  path: string;
  chosen: number;
  allSelected: boolean;
  onToggleAll: () => void;
  loading: boolean;
  onRefresh: () => void;
  /** Shown on the remote side once the server's home is known. */
  onHome: (() => void) | null;
}

/** A pane's header: the select-all box, which side it is and where, what is chosen, home and refresh. */
export function PaneHeader({ remote, path, chosen, allSelected, onToggleAll, loading, onRefresh, onHome }: Props) {
  return (
    <header className="fm-pane-header">
      <input
        type="checkbox"
        className="fm-check"
        aria-label={allSelected ? "Deselect All" : "Select All"}
        title={allSelected ? "Deselect All" : "Select All"}
        checked={allSelected}
        ref={(el) => {
          if (el) el.indeterminate = chosen > 0 && !allSelected;
        }}
        onChange={onToggleAll}
      />
      {remote ? <Server size={15} /> : <HardDrive size={15} />}
      <span className="fm-pane-title" title={path}>
        {/* In a pane too narrow for the path beside the buttons, the header leaves it
            out, colon and all: the path bar below names the folder. */}
        <span>
          {remote ? "Remote" : "Local"}
          <span className="fm-pane-where-colon">:</span>
        </span>
        {/* Laid out right to left, a long path gives way at its start: the folder the pane
            is in stays in view. The path itself is an isolated left-to-right run. */}
        <span className="fm-pane-where">
          <span className="fm-pane-path" dir="ltr">
            {path}
          </span>
        </span>
      </span>
      {chosen > 0 && <span className="fm-selected">({chosen} selected)</span>}
      <span className="fm-spacer" />
      {onHome && (
        <button className="icon-btn small" title="Go to Home Directory" aria-label="Go to Home Directory" onClick={onHome}>
          <Home size={14} />
        </button>
      )}
      <button className="icon-btn small" title="Refresh" aria-label="Refresh" onClick={onRefresh}>
        <RefreshCw size={14} className={loading ? "fm-spin" : undefined} />
      </button>
    </header>
  );
}
