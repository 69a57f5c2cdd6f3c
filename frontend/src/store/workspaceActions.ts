import { errorText } from "../api/bridge";
import { ftpConnect } from "../api/ftp";
import { localShellStart, sshConnect } from "../api/terminals";
import type { Server } from "../api/types";
import { isFtpProtocol } from "../lib/protocol";
import { useAppStore } from "./appStore";
import { serversApp, type TabSpec, type Workspace, type WorkspaceTab } from "./types";
import { newId } from "./workspaceIds";

export type OpenKind = "terminal" | "sftp" | "insights" | "tools";

export const LOCAL_SERVER_ID = "local";

const store = () => useAppStore.getState();
const findWorkspace = (id: string) => store().workspaces.find((w) => w.id === id);
const isFtp = (server: Server) => isFtpProtocol(server.protocol);

// Requests in flight, so a second click while the first waits joins it instead of
// opening a second connection (and, for the singletons, a second tab).
const pending = new Map<string, Promise<void>>();
function once(key: string, run: () => Promise<void>): Promise<void> {
  const running = pending.get(key);
  if (running) return running;
  const p = run().finally(() => pending.delete(key));
  pending.set(key, p);
  return p;
}

function emptyWorkspace(id: string, serverId: string, serverName: string, tabs: WorkspaceTab[] = []): Workspace {
  return { id, serverId, serverName, tabs, activeTabId: tabs[0]?.id ?? null, splitMode: "none" };
}

/** A click on a saved server: FTP servers connect at once, SSH servers get a workspace to choose tabs in. */
export function connectToServer(server: Server): Promise<void> {
  return once(`connect:${server.id}`, async () => {
    const s = store();
    const existing = s.workspaces.find((w) => w.serverId === server.id);
    if (existing) {
      s.setActiveWorkspace(existing.id);
      s.addLog("info", `${isFtp(server) ? "Switched to FTP workspace for" : "Switched to workspace for"} "${server.name}"`);
      return;
    }
    if (!isFtp(server)) {
      s.addWorkspace(emptyWorkspace(newId("workspace-"), server.id, server.name));
      s.addLog("info", `Connected to "${server.name}" - Choose what to open`);
      return;
    }
    const sessionId = newId("ftp-");
    const profile = s.profileName;
    s.setServerConnecting(server.id, true);
    try {
      await ftpConnect(sessionId, server.id);
    } catch (e) {
      store().addToast("error", `Failed to connect: ${errorText(e)}`);
      return;
    } finally {
      store().setServerConnecting(server.id, false);
    }
    // Logged out (or into another profile) meanwhile: the workspace would belong to no one.
    if (!store().isAuthenticated || store().profileName !== profile) return;
    const tab: WorkspaceTab = {
      id: newId("tab-"),
      sessionId,
      title: "Files",
      type: "filemanager",
      username: server.username,
      protocol: server.protocol,
    };
    store().addWorkspace(emptyWorkspace(newId("workspace-"), server.id, server.name, [tab]));
    store().addLog("success", `Connected to FTP server: ${server.name}`);
    store().addToast("success", "FTP connection established");
  });
}

/** "<base> <n>", n counting the tabs present, or the next n no open tab is titled with: after a close the count alone repeats a title. */
function nextTabTitle(workspace: Workspace, base: string): string {
  const used = new Set(workspace.tabs.map((t) => t.title));
  let n = workspace.tabs.length + 1;
  while (used.has(`${base} ${n}`)) n++;
  return `${base} ${n}`;
}

/** Starts a local shell and adds its tab, titled when it is added (other tabs may come or go meanwhile). */
async function addLocalTerminal(workspaceId: string, toast: boolean): Promise<void> {
  try {
    const sessionId = await localShellStart();
    const workspace = findWorkspace(workspaceId);
    if (!workspace) return;
    store().addTab(workspaceId, {
      id: newId("tab-"),
      sessionId,
      title: nextTabTitle(workspace, "Local Terminal"),
      type: "local-terminal",
      isLocal: true,
    });
    store().addLog("success", "Local terminal opened");
    if (toast) store().addToast("success", "Local terminal opened");
  } catch (e) {
    const message = `Failed to open local terminal: ${errorText(e)}`;
    store().addToast("error", message);
    store().addLog("error", message);
  }
}

/** The navigation bar's local terminal: an open one is shown, else one is started. */
export function openLocalTerminal(): Promise<void> {
  return once("local-terminal", async () => {
    const s = store();
    s.setActiveApp(serversApp);
    let local = s.workspaces.find((w) => w.serverId === LOCAL_SERVER_ID);
    // Only a terminal counts: the local Tools tab is local too, but is not what was asked for.
    const terminal = local?.tabs.find((t) => t.type === "local-terminal");
    if (local && terminal) {
      s.setActiveWorkspace(local.id);
      s.setActiveTab(local.id, terminal.id);
      s.addLog("info", "Switched to existing local terminal tab");
      return;
    }
    if (!local) {
      local = emptyWorkspace(newId("workspace-local-"), LOCAL_SERVER_ID, "localhost");
      s.addWorkspace(local);
      s.addLog("info", "Created localhost workspace");
    }
    s.setActiveWorkspace(local.id);
    await addLocalTerminal(local.id, true);
  });
}

interface SshTabSpec {
  failure: string;
  build: (workspace: Workspace) => TabSpec;
  opened: string;
}

const sshTabs: Record<OpenKind, SshTabSpec> = {
  terminal: {
    failure: "Failed to open terminal",
    build: (w) => ({ title: nextTabTitle(w, "Terminal"), type: "terminal" }),
    opened: "Terminal opened for",
  },
  sftp: {
    failure: "Failed to open SFTP browser",
    build: (w) => ({
      title: "Files",
      type: "filemanager",
      username: store().servers.find((s) => s.id === w.serverId)?.username,
    }),
    opened: "SFTP browser opened for",
  },
  insights: {
    failure: "Failed to open insights dashboard",
    build: () => ({ title: "Insights", type: "insights" }),
    opened: "Insights dashboard opened for",
  },
  tools: {
    failure: "Failed to open tools",
    build: () => ({ title: "Tools", type: "tools" }),
    opened: "Tools opened for",
  },
};

/** Every SSH tab gets a session of its own. */
async function addSshTab(workspaceId: string, kind: OpenKind): Promise<void> {
  const tabKind = sshTabs[kind];
  const s = store();
  if (!s.sessionAlive) {
    s.addToast("error", "Session expired. Please login again.");
    s.addLog("error", `${tabKind.failure}: Session expired`);
    return;
  }
  const workspace = findWorkspace(workspaceId);
  if (!workspace) return;
  try {
    const sessionId = await sshConnect(workspace.serverId);
    // Read again: other tabs may have come or gone while connecting, or the workspace closed.
    const current = findWorkspace(workspaceId);
    if (!current) return;
    store().addTab(workspaceId, { id: newId("tab-"), sessionId, ...tabKind.build(current) });
    store().addLog("success", `${tabKind.opened} ${current.serverName}`);
  } catch (e) {
    const message = `${tabKind.failure}: ${errorText(e)}`;
    store().addToast("error", message);
    store().addLog("error", message);
  }
}

/** Opens a tab of the given kind in a workspace (the "New Tab" menu, an empty workspace's buttons, "Tools"). */
export function openTab(workspaceId: string, kind: OpenKind): Promise<void> {
  const workspace = findWorkspace(workspaceId);
  if (!workspace) return Promise.resolve();
  const s = store();
  const isLocal = workspace.serverId === LOCAL_SERVER_ID;

  if (kind === "insights" || kind === "tools") {
    const type = kind;
    const existing = workspace.tabs.find((t) => t.type === type);
    if (existing) {
      s.setActiveTab(workspaceId, existing.id);
      s.addLog("info", kind === "insights" ? "Switched to existing insights dashboard" : "Switched to existing tools tab");
      return Promise.resolve();
    }
    if (kind === "tools" && isLocal) {
      s.addTab(workspaceId, { id: newId("tab-"), sessionId: "", title: "Tools", type: "tools", isLocal: true });
      s.addLog("info", "Tools opened (local mode)");
      return Promise.resolve();
    }
    // One of each per workspace: a second request while the first connects joins it.
    return once(`${workspaceId}:${kind}`, () => addSshTab(workspaceId, kind));
  }

  if (kind === "terminal" && isLocal) return addLocalTerminal(workspaceId, false);
  // The local machine has no SSH session to browse files on.
  if (isLocal) return Promise.resolve();
  return addSshTab(workspaceId, kind);
}

/** Ctrl/Cmd+Tab: the next workspace in list order, wrapping. */
export function switchToNextWorkspace(): void {
  const { workspaces, activeWorkspaceId, setActiveWorkspace, addLog } = store();
  if (workspaces.length <= 1) return;
  const i = workspaces.findIndex((w) => w.id === activeWorkspaceId);
  const next = workspaces[(i + 1) % workspaces.length];
  setActiveWorkspace(next.id);
  addLog("info", `Switched to workspace: ${next.serverName}`);
}

/** Removes the tab from the view; its back-end session stays open until the program ends. */
export function closeTab(workspaceId: string, tabId: string): void {
  store().removeTab(workspaceId, tabId);
}
