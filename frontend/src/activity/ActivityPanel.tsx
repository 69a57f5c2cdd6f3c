import {
  AlertCircle,
  ArrowDown,
  ArrowUp,
  CheckCircle2,
  Clock,
  FileText,
  Loader2,
  Trash2,
  X,
  XCircle,
} from "lucide-react";
import { type ReactNode, useEffect, useState } from "react";
import { useFeatureViews } from "../components/featureViews";
import { TabStrip } from "../components/TabStrip";
import { useAppStore } from "../store/appStore";
import type { LogLevel, Transfer, TransferStatus } from "../store/types";
import { formatBytes, formatSpeed } from "../lib/format";
import { useWindowedBlocks } from "./useWindowedBlocks";
import "./activity.css";

type Tab = "transfers" | "logs" | "external";

/** The panel's scrolling area, in which the long lists draw only what is in view. */
const SCROLLER = ".ap-content";
/** First guesses in px, until a block of rows has been measured: a one-line log line, a finished card. */
const LOG_LINE_ESTIMATE = 28;
const TRANSFER_ESTIMATE = 70;

const statusIcons: Record<TransferStatus, ReactNode> = {
  pending: <Clock size={15} className="ap-status pending" />,
  active: <Loader2 size={15} className="ap-status active ap-spin" />,
  complete: <CheckCircle2 size={15} className="ap-status complete" />,
  error: <AlertCircle size={15} className="ap-status error" />,
  cancelled: <XCircle size={15} className="ap-status cancelled" />,
};

function TransferCard({ t }: { t: Transfer }) {
  const removeTransfer = useAppStore((s) => s.removeTransfer);
  const running = t.status === "pending" || t.status === "active";
  return (
    <li className={`ap-transfer ${t.status}`} aria-label={t.filename}>
      <div className="ap-transfer-head">
        {statusIcons[t.status]}
        {t.direction === "download" ? (
          <ArrowDown size={14} className="ap-dir" aria-label="Download" />
        ) : (
          <ArrowUp size={14} className="ap-dir" aria-label="Upload" />
        )}
        <span className="ap-transfer-name" title={t.filename}>
          {t.filename}
        </span>
        {t.size !== null && <span className="ap-transfer-size">{formatBytes(t.size)}</span>}
        <button
          className="icon-btn small"
          title={running ? "Cancel transfer" : "Clear transfer"}
          aria-label={running ? "Cancel transfer" : "Clear transfer"}
          onClick={() => removeTransfer(t.id)}
        >
          <X size={13} />
        </button>
      </div>
      {running && t.progress === null && (
        // No progress is reported: the bar says only that the transfer runs.
        <div className="ap-bar indeterminate" role="progressbar" aria-valuetext="In progress">
          <div className="ap-bar-fill" />
        </div>
      )}
      {running && t.progress !== null && (
        <>
          <div className="ap-bar" role="progressbar" aria-valuenow={t.progress} aria-valuemin={0} aria-valuemax={100}>
            <div className="ap-bar-fill" style={{ width: `${Math.min(100, Math.max(0, t.progress))}%` }} />
          </div>
          <div className="ap-transfer-stats">
            <span>{t.progress.toFixed(1)}%</span>
            <span>{formatSpeed(t.speed)}</span>
            <span>
              {formatBytes(t.transferred)}
              {t.size !== null && ` / ${formatBytes(t.size)}`}
            </span>
          </div>
        </>
      )}
      {t.status === "complete" && <div className="ap-transfer-note complete">Transfer complete</div>}
      {t.status === "error" && <div className="ap-transfer-note error">{t.error || "Transfer failed"}</div>}
      {t.status === "cancelled" && <div className="ap-transfer-note">Transfer cancelled</div>}
    </li>
  );
}

function Transfers() {
  const transfers = useAppStore((s) => s.transfers);
  // Finished transfers stay until cleared by hand, so the list grows with the session.
  const { listRef, first, last, style } = useWindowedBlocks(SCROLLER, transfers.length, TRANSFER_ESTIMATE, null);
  if (transfers.length === 0) return <div className="ap-empty">No active transfers</div>;
  return (
    <div className="ap-section">
      <h3 className="ap-section-title">File Transfers ({transfers.length})</h3>
      <ul className="ap-transfers" ref={listRef} style={style}>
        {transfers.slice(first, last).map((t) => (
          <TransferCard key={t.id} t={t} />
        ))}
      </ul>
    </div>
  );
}

const filters: { value: LogLevel | "all"; label: string }[] = [
  { value: "all", label: "All" },
  { value: "info", label: "Info" },
  { value: "success", label: "Success" },
  { value: "warning", label: "Warning" },
  { value: "error", label: "Error" },
];

function Logs() {
  const logs = useAppStore((s) => s.logs);
  const clearLogs = useAppStore((s) => s.clearLogs);
  const [filter, setFilter] = useState<LogLevel | "all">("all");
  const shown = filter === "all" ? logs : logs.filter((l) => l.level === filter);
  // One line per action for the whole session: only the lines in view are drawn, each wrapped whole.
  const { listRef, first, last, style } = useWindowedBlocks(SCROLLER, shown.length, LOG_LINE_ESTIMATE, filter);
  return (
    <div className="ap-section">
      <div className="ap-log-tools">
        <span>Filter:</span>
        {filters.map((f) => (
          <button
            key={f.value}
            className={`ap-filter${filter === f.value ? " active" : ""}`}
            aria-pressed={filter === f.value}
            onClick={() => setFilter(f.value)}
          >
            {f.label}
          </button>
        ))}
        <span className="ap-spacer" />
        <button className="ap-filter" onClick={clearLogs}>
          <Trash2 size={12} />
          Clear Logs
        </button>
      </div>
      {shown.length === 0 ? (
        <div className="ap-empty">No logs</div>
      ) : (
        <ol className="ap-logs" ref={listRef} style={style}>
          {shown.slice(first, last).map((l) => (
            <li key={l.id} className={`ap-log ${l.level}`}>
              <span className="ap-log-time">{l.timestamp.toLocaleTimeString()}</span>
              <span className="ap-log-level">[{l.level}]</span>
              <span className="ap-log-message">{l.message}</span>
            </li>
          ))}
        </ol>
      )}
    </div>
  );
}

/**
 * The side panel of transfers, the activity log and the files open in an external editor. It covers the
 * area below the title bar only, so the window's own buttons stay in reach.
 */
export function ActivityPanel() {
  const open = useAppStore((s) => s.activityPanelOpen);
  const setOpen = useAppStore((s) => s.setActivityPanelOpen);
  const transferCount = useAppStore((s) => s.transfers.length);
  const logCount = useAppStore((s) => s.logs.length);
  const { ExternalFilesList } = useFeatureViews();
  const [tab, setTab] = useState<Tab>("transfers");

  useEffect(() => {
    if (!open) return;
    // Seen before the focused element, as a context menu's: a terminal keeps the keys it handles to itself.
    // A dialog opened above the panel takes its own Escape.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || document.querySelector('[aria-modal="true"]')) return;
      e.preventDefault();
      e.stopPropagation();
      setOpen(false);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [open, setOpen]);

  if (!open) return null;

  const tabs: { id: Tab; label: string }[] = [
    { id: "transfers", label: `Transfers (${transferCount})` },
    { id: "logs", label: `Logs (${logCount})` },
    { id: "external", label: "External Files" },
  ];
  return (
    <div
      className="ap-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) setOpen(false);
      }}
    >
      <aside className="ap-panel" aria-label="Activity Panel">
        <header className="ap-head">
          <FileText size={16} />
          <h2>Activity Panel</h2>
          <button className="icon-btn small" title="Close panel" aria-label="Close panel" onClick={() => setOpen(false)}>
            <X size={16} />
          </button>
        </header>
        <TabStrip label="Activity" className="ap-tabs" listClassName="ap-tab-list">
          {tabs.map((t) => (
            <button key={t.id} role="tab" aria-selected={tab === t.id} className={`ap-tab${tab === t.id ? " active" : ""}`} onClick={() => setTab(t.id)}>
              {t.label}
            </button>
          ))}
        </TabStrip>
        <div className="ap-content" role="tabpanel">
          {tab === "transfers" && <Transfers />}
          {tab === "logs" && <Logs />}
          {tab === "external" && <ExternalFilesList />}
        </div>
      </aside>
    </div>
  );
}
