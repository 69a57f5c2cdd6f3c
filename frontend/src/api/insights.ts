import { invoke } from "./bridge";
import type { CurrentMetrics, NetworkConnection, OsType, Service, ServiceAction, SystemInfo } from "./types";

// Read from a remote Linux machine over an open SSH session; nothing is pushed,
// so the views poll.
export const insightsCheckOsSupport = (sessionId: string) =>
  invoke<OsType>("insights_check_os_support", { sessionId });
export const insightsGetSystemInfo = (sessionId: string) =>
  invoke<SystemInfo>("insights_get_system_info", { sessionId });
export const insightsGetCurrentMetrics = (sessionId: string) =>
  invoke<CurrentMetrics>("insights_get_current_metrics", { sessionId });
export const insightsListServices = (sessionId: string) =>
  invoke<Service[]>("insights_list_services", { sessionId });
/** Runs the action through sudo on the remote side. */
export const insightsExecuteServiceAction = (sessionId: string, action: ServiceAction, serviceName: string) =>
  invoke<void>("insights_execute_service_action", { sessionId, action, serviceName });
export const insightsListNetworkConnections = (sessionId: string) =>
  invoke<NetworkConnection[]>("insights_list_network_connections", { sessionId });
