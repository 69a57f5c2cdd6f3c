import { invoke } from "./bridge";
import type { CurrentMetrics, NetworkConnection, OsSupport, Service, ServiceAction, SystemInfo } from "./types";

// Read from a remote Linux machine over an open SSH session; nothing is pushed,
// so the views poll.
export const insightsCheckOsSupport = (sessionId: string): Promise<OsSupport> =>
  invoke("insights_check_os_support", { sessionId });
export const insightsGetSystemInfo = (sessionId: string): Promise<SystemInfo> =>
  invoke("insights_get_system_info", { sessionId });
export const insightsGetCurrentMetrics = (sessionId: string): Promise<CurrentMetrics> =>
  invoke("insights_get_current_metrics", { sessionId });
export const insightsListServices = (sessionId: string): Promise<Service[]> =>
  invoke("insights_list_services", { sessionId });
/** Runs the action through sudo on the remote side. */
export const insightsExecuteServiceAction = (
  sessionId: string,
  action: ServiceAction,
  serviceName: string,
): Promise<null> =>
  invoke("insights_execute_service_action", { sessionId, action, serviceName });
export const insightsListNetworkConnections = (sessionId: string): Promise<NetworkConnection[]> =>
  invoke("insights_list_network_connections", { sessionId });
