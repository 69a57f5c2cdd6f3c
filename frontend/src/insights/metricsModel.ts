import { isConnectionLost } from "../api/connectionLost";
import type { CurrentMetrics, SystemInfo } from "../api/types";

export const SAMPLES = 60;

export interface Sample {
  time: number;
  value: number;
}

export interface MetricHistory {
  cpu: Sample[];
  memory: Sample[];
  swap: Sample[];
  networkIn: Sample[];
  networkOut: Sample[];
}

export const emptyHistory: MetricHistory = { cpu: [], memory: [], swap: [], networkIn: [], networkOut: [] };

const push = (series: Sample[], sample: Sample) => [...series, sample].slice(-SAMPLES);

/** One answer becomes one sample of each series, under one time stamp; the oldest beyond 60 go. */
export function appendSample(h: MetricHistory, m: CurrentMetrics, time: number): MetricHistory {
  return {
    cpu: push(h.cpu, { time, value: m.cpu_percent }),
    memory: push(h.memory, { time, value: m.memory_percent }),
    swap: push(h.swap, { time, value: m.swap_percent }),
    networkIn: push(h.networkIn, { time, value: m.network_in_rate }),
    networkOut: push(h.networkOut, { time, value: m.network_out_rate }),
  };
}

// Beyond a lost connection, the insights calls' own words for a server that no longer
// answers them and for a session that was ended under the view: retrying may bring it back.
const unansweredPhrases = ["did not answer", "timed out", "timeout", "time of the call is up", "ssh session not found"];

/**
 * A failure that means the session is gone or its server stopped answering, rather than
 * one reading failed. Every SSH failure carries "SSH", so that word tells nothing.
 */
export function isConnectionError(text: string): boolean {
  const lower = text.toLowerCase();
  return isConnectionLost(text) || unansweredPhrases.some((w) => lower.includes(w));
}

export const isPermissionError = (text: string) => {
  const lower = text.toLowerCase();
  return lower.includes("permission") || lower.includes("denied");
};

export const refreshChoices = [
  { ms: 1000, label: "1s" },
  { ms: 3000, label: "3s" },
  { ms: 5000, label: "5s" },
  { ms: 10000, label: "10s" },
  { ms: 30000, label: "30s" },
];

// System information is cached in the page's session storage while the view lives.
export const CACHE_MS = 120000;
const infoKey = (sessionId: string) => `system_info_${sessionId}`;
const timeKey = (sessionId: string) => `${infoKey(sessionId)}_time`;

export function readCachedInfo(sessionId: string, now: number): SystemInfo | null {
  const text = sessionStorage.getItem(infoKey(sessionId));
  const at = Number(sessionStorage.getItem(timeKey(sessionId)));
  if (text === null || !Number.isFinite(at) || now - at >= CACHE_MS) return null;
  try {
    return JSON.parse(text) as SystemInfo;
  } catch {
    return null;
  }
}

export function cacheInfo(sessionId: string, info: SystemInfo, now: number) {
  try {
    sessionStorage.setItem(infoKey(sessionId), JSON.stringify(info));
    sessionStorage.setItem(timeKey(sessionId), String(now));
  } catch {
    // A full storage only costs a reload of the information next time.
  }
}

export function dropCachedInfo(sessionId: string) {
  sessionStorage.removeItem(infoKey(sessionId));
  sessionStorage.removeItem(timeKey(sessionId));
}

/** Colour of a service's active state. */
export function serviceStateColor(state: string): string {
  if (state === "active") return "#10b981";
  if (state === "inactive") return "var(--text-tertiary)";
  if (state === "failed") return "#ef4444";
  return "#f59e0b";
}

/** Colour of a socket's state, first match wins; the server's tool abbreviates ("ESTAB", "TIME-WAIT"). */
export function connectionStateColor(state: string): string {
  const s = state.toLowerCase().replace("-", "_");
  if (s.includes("estab")) return "#10b981";
  if (s.includes("listen")) return "#3b82f6";
  if (s.includes("close")) return "#ef4444";
  if (s.includes("time_wait")) return "#f59e0b";
  return "var(--text-tertiary)";
}
