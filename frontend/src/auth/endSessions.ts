import { ftpDisconnect } from "../api/ftp";
import { isFtpProtocol } from "../lib/protocol";
import { localShellStop, sshDisconnect } from "../api/terminals";
import type { Workspace } from "../store/types";

/**
 * Ends every back-end session the open workspaces hold. Tabs of one server share
 * its SSH session, so each distinct id is ended once. Failures are ignored: a
 * session may already be gone.
 */
export async function endWorkspaceSessions(workspaces: Workspace[]): Promise<void> {
  const ssh = new Set<string>();
  const local = new Set<string>();
  const ftp = new Set<string>();
  for (const workspace of workspaces) {
    for (const tab of workspace.tabs) {
      if (!tab.sessionId) continue;
      if (tab.type === "local-terminal") local.add(tab.sessionId);
      else if (tab.type === "filemanager" && isFtpProtocol(tab.protocol)) ftp.add(tab.sessionId);
      // File managers, editors and dashboards of a server run on its SSH session, which
      // may outlive the server's terminal tab.
      else if (!(tab.type === "tools" && tab.isLocal)) ssh.add(tab.sessionId);
    }
  }
  await Promise.allSettled([
    ...[...ssh].map((id) => sshDisconnect(id)),
    ...[...local].map((id) => localShellStop(id)),
    ...[...ftp].map((id) => ftpDisconnect(id)),
  ]);
}
