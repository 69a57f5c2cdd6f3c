import { Activity, ShieldExclamationPoint, TriangleExclamationPoint, WifiOff } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../api/bridge";
import {
  insightsCheckOsSupport,
  insightsExecuteServiceAction,
  insightsGetCurrentMetrics,
  insightsGetSystemInfo,
  insightsListNetworkConnections,
  insightsListServices,
} from "../api/insights";
import type { CurrentMetrics, NetworkConnection, Service, ServiceAction, SystemInfo } from "../api/types";
import type { InsightsDashboardProps } from "../components/featureViews";
import { Loading } from "../components/Loading";
import { TabStrip } from "../components/TabStrip";
import { useAppStore } from "../store/appStore";
import {
  appendSample,
  cacheInfo,
  dropCachedInfo,
  emptyHistory,
  isConnectionError,
  isPermissionError,
  type MetricHistory,
  readCachedInfo,
  refreshChoices,
} from "./metricsModel";
import { NetworkPage } from "./NetworkPage";
import { OverviewPage } from "./OverviewPage";
import { ServicesPage } from "./ServicesPage";
import { usePageVisible } from "./usePageVisible";
import "./insights.css";

export const FIRST_POLL_MS = 100;
export const RECONNECT_MS = 5000;
export const MAX_ATTEMPTS = 3;
const RELOAD_AFTER_ACTION_MS = 1000;

type Page = "overview" | "services" | "network";
const pages: { id: Page; label: string }[] = [
  { id: "overview", label: "Overview" },
  { id: "services", label: "Services" },
  { id: "network", label: "Network" },
];

interface Connection {
  connected: boolean;
  error: string;
  reconnecting: boolean;
  attempts: number;
}
const connectedState: Connection = { connected: true, error: "", reconnecting: false, attempts: 0 };

function ErrorPage({ error }: { error: string }) {
  const denied = isPermissionError(error);
  return (
    <div className="insights-error centered" role="alert">
      {denied ? <ShieldExclamationPoint size={36} /> : <TriangleExclamationPoint size={36} />}
      <h2>{denied ? "Permission Denied" : "Error"}</h2>
      <p>{error}</p>
      {denied && (
        <div className="insights-suggestion">
          <p>
            <strong>Suggestion:</strong> Some system information requires elevated privileges.
          </p>
          <p>Try running commands with sudo or ensure your user has the necessary permissions.</p>
        </div>
      )}
    </div>
  );
}

function ConnectionBanner({ conn, pollError, onRetry }: { conn: Connection; pollError: string; onRetry: () => void }) {
  if (conn.connected) {
    // A reading the server could not take: the figures shown are not the machine's now.
    if (!pollError) return null;
    return (
      <div className="insights-banner lost" role="alert">
        <TriangleExclamationPoint size={16} />
        <strong>Metrics unavailable</strong>
        <span>{pollError}</span>
      </div>
    );
  }
  if (conn.attempts < MAX_ATTEMPTS || conn.reconnecting) {
    return (
      <div className="insights-banner" role="status">
        <div className="spinner" />
        <strong>Reconnecting...</strong>
        <span>
          Attempting to reconnect ({conn.attempts}/{MAX_ATTEMPTS})...
        </span>
      </div>
    );
  }
  return (
    <div className="insights-banner lost" role="alert">
      <WifiOff size={16} />
      <strong>Connection Lost</strong>
      <span>{conn.error || "Unable to communicate with the server"}</span>
      <button className="btn btn-primary" onClick={onRetry}>
        Retry Connection
      </button>
    </div>
  );
}

export function InsightsDashboard({ sessionId, isActive }: InsightsDashboardProps) {
  const [info, setInfo] = useState<SystemInfo | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [metrics, setMetrics] = useState<CurrentMetrics | null>(null);
  const [history, setHistory] = useState<MetricHistory>(emptyHistory);
  const [intervalMs, setIntervalMs] = useState(10000);
  const [page, setPage] = useState<Page>("overview");
  const [conn, setConn] = useState<Connection>(connectedState);
  const [pollError, setPollError] = useState("");
  const [services, setServices] = useState<Service[]>([]);
  const [servicesLoading, setServicesLoading] = useState(false);
  const [servicesError, setServicesError] = useState("");
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const [connections, setConnections] = useState<NetworkConnection[]>([]);
  const [connectionsError, setConnectionsError] = useState("");
  const pageVisible = usePageVisible();
  const ready = info !== null;
  const session = useRef(sessionId);
  session.current = sessionId;

  // Start: the system must be supported, then its information (cached for two minutes).
  useEffect(() => {
    let live = true;
    setInfo(null);
    setFailure(null);
    setPollError("");
    void (async () => {
      try {
        await insightsCheckOsSupport(sessionId);
      } catch (e) {
        if (live) setFailure(`Failed to detect OS: ${errorText(e)}`);
        return;
      }
      const cached = readCachedInfo(sessionId, Date.now());
      if (cached) {
        if (live) setInfo(cached);
        return;
      }
      try {
        const fresh = await insightsGetSystemInfo(sessionId);
        if (!live) return;
        cacheInfo(sessionId, fresh, Date.now());
        setInfo(fresh);
      } catch (e) {
        if (live) setFailure(`Failed to load system info: ${errorText(e)}`);
      }
    })();
    return () => {
      live = false;
      dropCachedInfo(sessionId);
    };
  }, [sessionId]);

  const record = useCallback((m: CurrentMetrics) => {
    setPollError("");
    setMetrics(m);
    setHistory((h) => appendSample(h, m, Date.now()));
  }, []);

  const poll = useCallback(async () => {
    const polled = session.current;
    try {
      const m = await insightsGetCurrentMetrics(polled);
      if (polled === session.current) record(m);
    } catch (e) {
      const text = errorText(e);
      if (polled !== session.current) return;
      // Other failures (one reading the server refused) leave the polling on, and say so.
      if (isConnectionError(text)) {
        setPollError("");
        setConn({ connected: false, error: text, reconnecting: false, attempts: 0 });
      } else {
        setPollError(text);
      }
    }
  }, [record]);

  const polling = ready && conn.connected && isActive && pageVisible;
  useEffect(() => {
    if (!polling) return;
    let repeat: ReturnType<typeof setInterval> | undefined;
    const first = setTimeout(() => {
      void poll();
      repeat = setInterval(() => void poll(), intervalMs);
    }, FIRST_POLL_MS);
    return () => {
      clearTimeout(first);
      clearInterval(repeat);
    };
  }, [polling, intervalMs, poll]);

  // Lost: a few tries, each some seconds after the last one failed.
  const attempt = useCallback(
    async (count: number) => {
      setConn((c) => ({ ...c, attempts: count, reconnecting: true }));
      try {
        record(await insightsGetCurrentMetrics(session.current));
        setConn(connectedState);
      } catch (e) {
        setConn((c) => ({ ...c, reconnecting: false, error: errorText(e) }));
      }
    },
    [record],
  );

  useEffect(() => {
    if (!ready || conn.connected || conn.reconnecting || conn.attempts >= MAX_ATTEMPTS) return;
    const timer = setTimeout(() => void attempt(conn.attempts + 1), RECONNECT_MS);
    return () => clearTimeout(timer);
  }, [ready, conn, attempt]);

  const loadServices = useCallback(async () => {
    setServicesLoading(true);
    try {
      setServices(await insightsListServices(session.current));
      setServicesError("");
    } catch (e) {
      setServices([]);
      setServicesError(errorText(e));
    } finally {
      setServicesLoading(false);
    }
  }, []);

  const loadConnections = useCallback(async () => {
    try {
      setConnections(await insightsListNetworkConnections(session.current));
      setConnectionsError("");
    } catch (e) {
      setConnections([]);
      setConnectionsError(errorText(e));
    }
  }, []);

  const openPage = (p: Page) => {
    setPage(p);
    if (p === "services" && services.length === 0) void loadServices();
    if (p === "network" && connections.length === 0) void loadConnections();
  };

  const runAction = async (action: ServiceAction, name: string) => {
    setBusy((b) => new Set(b).add(name));
    try {
      await insightsExecuteServiceAction(session.current, action, name);
      setTimeout(() => void loadServices(), RELOAD_AFTER_ACTION_MS);
    } catch (e) {
      useAppStore.getState().addToast("error", `Failed to ${action} service: ${errorText(e)}`);
    } finally {
      setBusy((b) => {
        const next = new Set(b);
        next.delete(name);
        return next;
      });
    }
  };

  if (failure) return <ErrorPage error={failure} />;
  if (!info) return <Loading text="Loading server insights..." />;

  return (
    <div className="dashboard">
      <header className="dashboard-header">
        <h2>
          <Activity size={18} />
          Server Insights
        </h2>
        <TabStrip label="Insights" className="dashboard-pages" listClassName="dashboard-page-list">
          {pages.map((p) => (
            <button
              key={p.id}
              role="tab"
              aria-selected={page === p.id}
              className={`dashboard-page-btn${page === p.id ? " active" : ""}`}
              onClick={() => openPage(p.id)}
            >
              {p.label}
            </button>
          ))}
        </TabStrip>
        <label className="insights-refresh">
          Refresh:
          <select className="input" value={intervalMs} onChange={(e) => setIntervalMs(Number(e.target.value))}>
            {refreshChoices.map((c) => (
              <option key={c.ms} value={c.ms}>
                {c.label}
              </option>
            ))}
          </select>
        </label>
      </header>
      <ConnectionBanner
        conn={conn}
        pollError={pollError}
        onRetry={() => {
          setConn((c) => ({ ...c, attempts: 0 }));
          void attempt(0);
        }}
      />
      <div className="dashboard-body">
        {page === "overview" && <OverviewPage info={info} metrics={metrics} history={history} />}
        {page === "services" && (
          <ServicesPage
            services={services}
            loading={servicesLoading}
            error={servicesError}
            busy={busy}
            onReload={() => void loadServices()}
            onAction={(a, n) => void runAction(a, n)}
          />
        )}
        {page === "network" && (
          <NetworkPage connections={connections} error={connectionsError} onReload={() => void loadConnections()} />
        )}
      </div>
    </div>
  );
}

export default InsightsDashboard;
