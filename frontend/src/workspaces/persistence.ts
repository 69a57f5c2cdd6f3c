import { create } from "zustand";
import { errorText } from "../api/bridge";
import { readRemoteFile, sftpListDirectory } from "../api/files";
import { getServer } from "../api/servers";
import { sshConnect, sshSendInput } from "../api/terminals";
import { useAppStore } from "../store/appStore";
import { keys, readJson, writeText } from "../store/storage";
import type { SftpPaneState, TabType, Workspace, WorkspaceTab } from "../store/types";
import { LOCAL_SERVER_ID } from "../store/workspaceActions";
import { newId } from "../store/workspaceIds";

export interface PersistedTab {
  id: string;
  sessionId: string;
  title: string;
  type: TabType;
  filePath?: string;
}

export interface PersistedWorkspace {
  id: string;
  serverId: string;
  serverName: string;
  tabs: PersistedTab[];
  activeTabId: string | null;
  splitMode: "none";
  sftpState?: { remotePath: string; localPath: string };
}

export interface PersistedWorkspaces {
  version: 1;
  workspaces: PersistedWorkspace[];
  activeWorkspaceId: string | null;
  timestamp: number;
  profileName: string | null;
}

const SAVE_DELAY_MS = 500;
const MAX_AGE_MS = 7 * 24 * 60 * 60 * 1000;
const tabTypes: readonly TabType[] = ["terminal", "local-terminal", "filemanager", "insights", "tools", "editor"];

export function buildDocument(): PersistedWorkspaces {
  const { workspaces, activeWorkspaceId, sftpSessions, profileName } = useAppStore.getState();
  const panes = [...sftpSessions.values()];
  return {
    version: 1,
    workspaces: workspaces.map((w) => {
      const pane = panes.find((p) => p.serverId === w.serverId);
      const saved: PersistedWorkspace = {
        id: w.id,
        serverId: w.serverId,
        serverName: w.serverName,
        // Editor text stays out: it can be large and may hold secrets.
        tabs: w.tabs.map((t) => ({
          id: t.id,
          sessionId: t.sessionId,
          title: t.title,
          type: t.type,
          filePath: t.type === "editor" ? t.filePath : undefined,
        })),
        activeTabId: w.activeTabId,
        splitMode: w.splitMode,
      };
      if (pane) saved.sftpState = { remotePath: pane.remotePath, localPath: pane.localPath };
      return saved;
    }),
    activeWorkspaceId,
    timestamp: Date.now(),
    profileName,
  };
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const str = (v: unknown): v is string => typeof v === "string";

function readTab(v: unknown): PersistedTab | null {
  if (!isObject(v) || !str(v.id) || !str(v.title) || !tabTypes.includes(v.type as TabType)) return null;
  return {
    id: v.id,
    sessionId: str(v.sessionId) ? v.sessionId : "",
    title: v.title,
    type: v.type as TabType,
    filePath: str(v.filePath) ? v.filePath : undefined,
  };
}

function readWorkspace(v: unknown): PersistedWorkspace | null {
  if (!isObject(v) || !str(v.id) || !str(v.serverId) || !Array.isArray(v.tabs)) return null;
  const saved: PersistedWorkspace = {
    id: v.id,
    serverId: v.serverId,
    serverName: str(v.serverName) ? v.serverName : v.serverId,
    tabs: v.tabs.map(readTab).filter((t): t is PersistedTab => t !== null),
    activeTabId: str(v.activeTabId) ? v.activeTabId : null,
    splitMode: "none",
  };
  const sftp = v.sftpState;
  if (isObject(sftp) && str(sftp.remotePath)) {
    saved.sftpState = { remotePath: sftp.remotePath, localPath: str(sftp.localPath) ? sftp.localPath : "" };
  }
  return saved;
}

/** The saved document; another version, or text that is not a document, reads as absent. */
export function readDocument(): PersistedWorkspaces | null {
  const raw = readJson(keys.workspaces);
  if (!isObject(raw) || raw.version !== 1 || !Array.isArray(raw.workspaces)) return null;
  return {
    version: 1,
    workspaces: raw.workspaces.map(readWorkspace).filter((w): w is PersistedWorkspace => w !== null),
    activeWorkspaceId: str(raw.activeWorkspaceId) ? raw.activeWorkspaceId : null,
    timestamp: typeof raw.timestamp === "number" ? raw.timestamp : NaN,
    profileName: str(raw.profileName) ? raw.profileName : null,
  };
}

let restoring: Promise<void> | null = null;

// Whether the restoration after the page's first login has ended: until then
// the work area says it is restoring rather than that nothing is open.
const restoration = create<{ ended: boolean }>(() => ({ ended: false }));
export const useRestorationEnded = () => restoration((s) => s.ended);
export const endRestoration = () => restoration.setState({ ended: true });

/** Whether the saved document holds a workspace that a restoration would try to re-open. */
export function hasWorkspacesToRestore(): boolean {
  return readDocument()?.workspaces.some((w) => w.serverId !== LOCAL_SERVER_ID) ?? false;
}

/**
 * Writes the document at once. Nothing is written while logged out (the store is
 * empty then, and writing would wipe what the next login should restore) or while
 * a restoration runs (a half-restored list would replace the full one).
 */
export function persistWorkspaces(): void {
  if (!useAppStore.getState().isAuthenticated || restoring) return;
  try {
    writeText(keys.workspaces, JSON.stringify(buildDocument()));
  } catch {
    // A failed save is retried by the next change.
  }
}

/** Saves 500 ms after the last change of the workspaces, the active id or the file-manager panes. */
export function startWorkspaceAutosave(): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const unsubscribe = useAppStore.subscribe((state, prev) => {
    if (
      state.workspaces === prev.workspaces &&
      state.activeWorkspaceId === prev.activeWorkspaceId &&
      state.sftpSessions === prev.sftpSessions
    ) {
      return;
    }
    clearTimeout(timer);
    timer = setTimeout(() => {
      timer = undefined;
      persistWorkspaces();
    }, SAVE_DELAY_MS);
  });
  return () => {
    clearTimeout(timer);
    unsubscribe();
  };
}

/** Quoted for a POSIX shell, so a directory name is never read as a command. */
export function cdCommand(path: string): string {
  return `cd '${path.replaceAll("'", "'\\''")}'\n`;
}

// Control characters reach the terminal's line discipline before the shell sees
// any quoting: ^C or ^U in a path would end the line and run the rest.
const hasControlChar = (s: string) => /[\u0000-\u001f\u007f]/.test(s);

type SshTabType = Exclude<TabType, "local-terminal">;
const sshTabTypes = new Set<TabType>(["terminal", "filemanager", "insights", "tools", "editor"]);
const isSshTab = (type: TabType): type is SshTabType => sshTabTypes.has(type);

type Log = (level: "info" | "success" | "warning" | "error", message: string) => void;

/** Re-opens one saved workspace; `sameLogin` says whether the login it was started for still holds. */
async function restoreWorkspace(saved: PersistedWorkspace, log: Log, sameLogin: () => boolean): Promise<void> {
  const messages: string[] = [];
  const failed = (message: string) => {
    log("error", `Failed to restore workspace for ${saved.serverName}`);
    for (const m of [...messages, message]) log("error", m);
  };

  // The first connect proves the server reachable; it serves the first tab that needs a session.
  let spare: string | null;
  try {
    spare = await sshConnect(saved.serverId);
  } catch (e) {
    return failed(`Failed to connect to server: ${errorText(e)}`);
  }

  const remotePath = saved.sftpState?.remotePath;
  const tabs: WorkspaceTab[] = [];
  for (const t of saved.tabs) {
    // An editor without a file has nothing to show; local kinds never live in a server's workspace.
    if (!isSshTab(t.type) || (t.type === "editor" && !t.filePath)) continue;
    let sessionId: string | null = null;
    try {
      sessionId = spare ?? (await sshConnect(saved.serverId));
      spare = null;
      const base = { id: t.id, sessionId, title: t.title };
      const tab: WorkspaceTab =
        t.type === "editor" && t.filePath
          ? { ...base, type: "editor", filePath: t.filePath, fileContent: await readRemoteFile(sessionId, t.filePath), isModified: false }
          : { ...base, type: t.type };
      if (t.type === "terminal" && remotePath && !hasControlChar(remotePath)) {
        await sshSendInput(sessionId, new TextEncoder().encode(cdCommand(remotePath))).catch(() => undefined);
      }
      tabs.push(tab);
    } catch (e) {
      // A session that was opened for a tab that then failed serves the next one.
      if (sessionId !== null) spare = sessionId;
      messages.push(`Failed to restore tab "${t.title}": ${errorText(e)}`);
    }
  }

  if (tabs.length === 0) {
    // Every tab that failed handed its session back, so one is at hand here.
    tabs.push({ id: newId("tab-"), sessionId: spare!, title: "Terminal", type: "terminal" });
    messages.push("No tabs could be restored, created default terminal tab");
  }

  // Each file-manager tab has a session of its own, so the saved pane goes to the first of them.
  // It is checked before the workspace is added: the tab opens where its pane is the moment it mounts.
  const files = tabs.find((t) => t.type === "filemanager");
  let pane: SftpPaneState | null = null;
  let paneLost: string | null = null;
  if (saved.sftpState && files) {
    const { remotePath: path, localPath } = saved.sftpState;
    try {
      await sftpListDirectory(files.sessionId, path);
      pane = { serverId: saved.serverId, sessionId: files.sessionId, remotePath: path, localPath, remoteFiles: [], localFiles: [] };
    } catch {
      paneLost = `Failed to restore SFTP session: Cannot access remote path: ${path}`;
    }
  }

  // Logged out (or into another profile) while connecting: the workspace belongs to no one now.
  if (!sameLogin()) return;
  const store = useAppStore.getState();
  if (store.workspaces.some((w) => w.id === saved.id || w.serverId === saved.serverId)) {
    // Opened by hand while this one was connecting: keep the user's.
    return;
  }
  const activeTabId = tabs.some((t) => t.id === saved.activeTabId) ? saved.activeTabId : tabs[0].id;
  const workspace: Workspace = {
    id: saved.id,
    serverId: saved.serverId,
    serverName: saved.serverName,
    tabs,
    activeTabId,
    splitMode: saved.splitMode,
  };
  if (pane) store.setSftpSession(pane.sessionId, pane);
  store.addWorkspace(workspace);
  if (paneLost) log("warning", paneLost);

  for (const m of messages) log("warning", m);
  log("success", `Restored workspace for ${saved.serverName}`);
}

/** Answers whether saved workspaces were taken up (and so the document must be written afresh). */
async function restore(): Promise<boolean> {
  const log: Log = (level, message) => useAppStore.getState().addLog(level, message);
  const doc = readDocument();
  if (!doc || doc.workspaces.length === 0) {
    log("info", "No workspaces to restore");
    return false;
  }
  const { profileName } = useAppStore.getState();
  if (doc.profileName !== null && doc.profileName !== profileName) {
    log("info", "Workspace data belongs to a different profile, skipping restoration");
    return false;
  }
  // A missing or unreadable time counts as too old.
  if (!(Date.now() - doc.timestamp <= MAX_AGE_MS)) {
    log("info", "Workspace data is stale (>7 days), skipping restoration");
    return false;
  }

  log("info", `Attempting to restore ${doc.workspaces.length} workspace(s)`);
  const sameLogin = () => {
    const now = useAppStore.getState();
    return now.isAuthenticated && now.profileName === profileName;
  };
  for (const saved of doc.workspaces) {
    if (!sameLogin()) break;
    try {
      // The local machine's shells cannot be re-attached; it is opened anew from the navigation bar.
      if (saved.serverId === LOCAL_SERVER_ID) continue;
      const open = useAppStore.getState().workspaces;
      if (open.some((w) => w.id === saved.id || w.serverId === saved.serverId)) continue;
      if (!useAppStore.getState().servers.some((s) => s.id === saved.serverId)) {
        log("warning", `Server ${saved.serverName} no longer exists, skipping workspace`);
        continue;
      }
      try {
        await getServer(saved.serverId);
      } catch {
        log("warning", `Server ${saved.serverName} is not available, skipping workspace`);
        continue;
      }
      await restoreWorkspace(saved, log, sameLogin);
    } catch (e) {
      log("error", `Error restoring workspace: ${errorText(e)}`);
    }
  }

  // Each restored workspace became active in turn; the one that was active last time wins.
  const store = useAppStore.getState();
  if (doc.activeWorkspaceId && store.workspaces.some((w) => w.id === doc.activeWorkspaceId)) {
    store.setActiveWorkspace(doc.activeWorkspaceId);
  }
  return true;
}

/** Re-opens the saved workspaces once after login; a second call while one runs joins it. */
export function attemptRestoration(): Promise<void> {
  if (!restoring) {
    restoring = restore()
      .catch((e) => {
        useAppStore.getState().addLog("error", `Error restoring workspace: ${errorText(e)}`);
        return true;
      })
      .then((attempted) => {
        restoring = null;
        endRestoration();
        // Saves held back while restoring are made up now.
        if (attempted) persistWorkspaces();
      });
  }
  return restoring;
}
