import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../api/bridge";
import { openInExternalEditor } from "../api/externalEditor";
import { createLocalFolder, deleteLocalFiles, getHomeDirectory, getLocalDirectory, readRemoteFile, renameLocalFile } from "../api/files";
import { sshConnect } from "../api/terminals";
import type { FileEntry } from "../api/types";
import type { FileManagerViewProps } from "../components/featureViews";
import { reconnectFailureText } from "../lib/reconnectError";
import { useAppStore } from "../store/appStore";
import type { LogLevel, SftpPaneState, Transfer } from "../store/types";
import { newId } from "../store/workspaceIds";
import { childPath, isConnectionLost, joinPath, missingEditorText, renamedPath, startCandidates } from "./model";
import { onRemoteSave, parentFolder } from "../store/remoteSaves";
import { type Refusal, remoteFilesFor } from "./remoteFiles";

export type Side = "remote" | "local";

export type FileManagerProps = FileManagerViewProps;

const store = () => useAppStore.getState();
const log = (level: LogLevel, message: string) => store().addLog(level, message);
const logError = (message: string) => log("error", message);
/** A failure of the user's own action: logged, and shown where they acted. */
const fail = (message: string) => {
  logError(message);
  store().addToast("error", message);
};
/** How often listings follow running transfers. */
export const TRANSFER_REFRESH_MS = 2000;

const isRunning = (t: Transfer) => t.status === "pending" || t.status === "active";

function emptyPane(serverId: string, sessionId: string): SftpPaneState {
  return {
    serverId,
    sessionId,
    remotePath: "/",
    localPath: "",
    remoteFiles: [],
    localFiles: [],
  };
}

/** The refusal logged for a name that would leave the chosen folder. */
const refusedName = (name: string) => `Refused "${name}": a file name must not be empty, ".", ".." or contain "/" or "\\"`;

/**
 * One file-manager tab's state and operations: the two listings (kept in the
 * store under the tab's session), transfers, changes, editors and the lost
 * connection with its reconnect. Every failure is logged and leaves the listing.
 */
export function useFileManager({ sessionId, workspaceId, tabId, username, protocol }: FileManagerProps) {
  // A tab's protocol never changes: its remote side is chosen once.
  const [remote] = useState(() => remoteFilesFor(protocol));
  const session = useRef(sessionId);
  const pane = useAppStore((s) => s.sftpSessions.get(sessionId));
  const [home, setHome] = useState<string | null>(null);
  const [lost, setLostState] = useState(false);
  const lostRef = useRef(false);
  const [loading, setLoading] = useState<Record<Side, boolean>>({ remote: false, local: false });
  const running = useRef<Record<Side, number>>({ remote: 0, local: 0 });
  // Only the newest listing of a side may land: an older one finishing late must not replace it.
  const latest = useRef<Record<Side, number>>({ remote: 0, local: 0 });
  // Sides the user has moved: the opening leaves them where the user took them.
  const navigated = useRef<Record<Side, boolean>>({ remote: false, local: false });
  const [opening, setOpening] = useState(false);
  const [reconnecting, setReconnecting] = useState(false);

  session.current = sessionId;
  const current = () => store().sftpSessions.get(session.current);
  const update = (changes: Partial<SftpPaneState>) => store().updateSftpSession(session.current, changes);

  const setLost = useCallback((value: boolean) => {
    lostRef.current = value;
    setLostState(value);
  }, []);

  const classify = (error: string) => {
    if (isConnectionLost(error)) setLost(true);
  };

  const track = async <T>(side: Side, run: () => Promise<T>): Promise<T> => {
    running.current[side]++;
    setLoading((l) => ({ ...l, [side]: true }));
    try {
      return await run();
    } finally {
      if (--running.current[side] === 0) setLoading((l) => ({ ...l, [side]: false }));
    }
  };

  const listRemote = async (path: string, byUser = false): Promise<boolean> => {
    if (lostRef.current) {
      log("error", "Cannot load directory - connection lost");
      return false;
    }
    const ticket = ++latest.current.remote;
    const sid = session.current;
    return track("remote", async () => {
      try {
        const files = await remote.list(sid, path);
        if (ticket === latest.current.remote && sid === session.current) update({ remoteFiles: files, remotePath: path });
        return true;
      } catch (e) {
        const text = errorText(e);
        (byUser ? fail : logError)(`Failed to load remote directory: ${text}`);
        classify(text);
        return false;
      }
    });
  };

  const listLocal = async (path: string, byUser = false): Promise<boolean> => {
    const ticket = ++latest.current.local;
    return track("local", async () => {
      try {
        const files = await getLocalDirectory(path);
        if (ticket === latest.current.local) update({ localFiles: files, localPath: path });
        return true;
      } catch (e) {
        (byUser ? fail : logError)(`Failed to load local directory: ${errorText(e)}`);
        return false;
      }
    });
  };

  /** The user's own move to a folder, which outranks where the tab would open. */
  const navigate = (side: Side, path: string) => {
    navigated.current[side] = true;
    return side === "remote" ? listRemote(path, true) : listLocal(path, true);
  };

  const refresh = (side: Side) => {
    const p = current();
    if (!p) return Promise.resolve(false);
    return side === "remote" ? listRemote(p.remotePath) : listLocal(p.localPath);
  };

  // Opening: the local home, then the first remote start directory that lists.
  // Each side goes there only if the user has not moved it meanwhile.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    const serverId = store().workspaces.find((w) => w.id === workspaceId)?.serverId ?? "";
    const restored = current();
    if (!restored) store().setSftpSession(sessionId, emptyPane(serverId, sessionId));
    void (async () => {
      try {
        const localHome = restored?.localPath || (await getHomeDirectory());
        if (!navigated.current.local) void listLocal(localHome);
        let start: string | null = null;
        for (const candidate of startCandidates(username)) {
          try {
            await remote.list(session.current, candidate);
            start = candidate;
            break;
          } catch {
            // the next candidate
          }
        }
        if (start) {
          setHome(start);
          log("info", `Starting at directory: ${start}`);
        } else if (username) {
          log("info", "Starting at root directory: /");
        }
        const openAt = async (path: string) => navigated.current.remote || (await listRemote(path));
        // A restored tab goes back where it was.
        const saved = restored?.remotePath;
        if (saved && saved !== "/" && (await openAt(saved))) return;
        await openAt(start ?? "/");
      } catch (e) {
        log("error", `Failed to initialize paths: ${errorText(e)}`);
      }
    })();
    // Runs once per tab: a reconnect changes the session but keeps the paths.
  }, []);

  // A connection that ends by itself makes the browser inactive. The sign
  // may come from the session's shell alone, which an SFTP-only server ends
  // at once: the connection counts as lost only when the server no longer
  // answers the browser.
  useEffect(() => {
    let off: (() => void) | undefined;
    let gone = false;
    void remote
      .watchEnd(sessionId, async () => {
        if (lostRef.current) return;
        try {
          await remote.list(sessionId, current()?.remotePath ?? "/");
          return;
        } catch (e) {
          if (!isConnectionLost(errorText(e))) return;
        }
        if (lostRef.current || sessionId !== session.current) return;
        setLost(true);
        log("error", "SSH connection lost - SFTP browser is now inactive");
      })
      .then((unlisten) => (gone ? unlisten() : (off = unlisten)));
    return () => {
      gone = true;
      off?.();
    };
  }, [remote, sessionId, setLost]);

  // While transfers run, the listings they change follow them. Only whether
  // any run is read, so progress events do not re-render the view.
  const downloads = useAppStore((s) => s.transfers.some((t) => isRunning(t) && t.direction === "download"));
  const uploads = useAppStore((s) => s.transfers.some((t) => isRunning(t) && t.direction === "upload"));
  useEffect(() => {
    if (!downloads && !uploads) return;
    const timer = setInterval(() => {
      if (downloads && running.current.local === 0) void refresh("local");
      if (uploads && running.current.remote === 0 && !lostRef.current) void refresh("remote");
    }, TRANSFER_REFRESH_MS);
    return () => clearInterval(timer);
  }, [downloads, uploads]);

  // A file saved in the built-in editor changes the listing of its folder (size, time).
  useEffect(
    () =>
      onRemoteSave((sid, path) => {
        if (sid === session.current && !lostRef.current && parentFolder(path) === current()?.remotePath) void refresh("remote");
      }),
    [],
  );

  const startTransfer = (direction: Transfer["direction"], entry: FileEntry, destPath: string): string => {
    const id = `${direction}-${Date.now()}-${entry.name}`;
    store().addTransfer({
      id,
      filename: entry.name,
      sourcePath: entry.path,
      destPath,
      direction,
      size: entry.size,
      transferred: 0,
      progress: 0,
      speed: 0,
      status: "pending",
      startTime: Date.now(),
    });
    return id;
  };

  /** Copies the entries one after the other: downloads from the remote side, uploads from the local one. */
  const transfer = async (from: Side, entries: FileEntry[]) => {
    const direction: Transfer["direction"] = from === "remote" ? "download" : "upload";
    const to: Side = from === "remote" ? "local" : "remote";
    const done = from === "remote" ? "Downloaded" : "Uploaded";
    for (const entry of entries) {
      if (lostRef.current) {
        log("error", `Cannot ${direction} - connection lost`);
        return;
      }
      const p = current();
      if (!p) return;
      const dest = childPath(to === "local" ? p.localPath : p.remotePath, entry.name);
      if (!dest) {
        log("error", refusedName(entry.name));
        continue;
      }
      const id = startTransfer(direction, entry, dest);
      const copy = remote[direction](session.current, entry, dest, id);
      void refresh(to);
      try {
        await copy;
        store().updateTransfer(id, { status: "complete", progress: 100, transferred: entry.size });
        log("success", `${done} ${entry.name}`);
      } catch (e) {
        const text = errorText(e);
        store().updateTransfer(id, { status: "error", error: text });
        log("error", `Failed to ${direction} ${entry.name}: ${text}`);
        classify(text);
      }
      void refresh(to);
    }
  };

  const remove = async (side: Side, entries: FileEntry[]) => {
    const p = current();
    if (!p) return;
    if (side === "remote" && lostRef.current) {
      log("error", "Cannot delete - connection lost");
      return;
    }
    try {
      if (side === "remote") {
        const sid = session.current;
        for (const e of entries) await remote.remove(sid, e);
      } else {
        await deleteLocalFiles(entries.map((e) => e.path || joinPath(p.localPath, e.name)));
      }
      log("success", `Deleted ${entries.length} item(s)`);
    } catch (e) {
      const text = errorText(e);
      fail(`Failed to delete files: ${text}`);
      if (side === "remote") classify(text);
    }
    await refresh(side);
  };

  const createFolder = async (side: Side, name: string) => {
    const p = current();
    if (!p) return;
    try {
      if (side === "remote") {
        const path = joinPath(p.remotePath, name);
        await remote.mkdir(session.current, path);
        log("success", `Created remote folder ${name}`);
      } else {
        await createLocalFolder(joinPath(p.localPath, name));
        log("success", `Created local folder ${name}`);
      }
    } catch (e) {
      const text = errorText(e);
      fail(`Failed to create folder: ${text}`);
      if (side === "remote") classify(text);
    }
    await refresh(side);
  };

  const rename = async (side: Side, entry: FileEntry, name: string) => {
    const to = renamedPath(entry.path, name);
    try {
      if (side === "remote") {
        await remote.rename(session.current, entry.path, to);
      } else {
        await renameLocalFile(entry.path, to);
      }
      log("success", `Renamed to ${name}`);
    } catch (e) {
      const text = errorText(e);
      fail(`Failed to rename: ${text}`);
      if (side === "remote") classify(text);
    }
    await refresh(side);
  };

  const whileOpening = async (run: () => Promise<void>) => {
    if (lostRef.current) {
      log("error", "Cannot open file - connection lost");
      return;
    }
    setOpening(true);
    try {
      await run();
    } finally {
      setOpening(false);
    }
  };

  /** Warns where the protocol cannot edit in place; a lost connection is told by the opening instead. */
  const refuses = (refusal: Refusal | undefined) => {
    if (!refusal || lostRef.current) return false;
    log("warning", refusal.log);
    store().addToast("warning", refusal.toast);
    return true;
  };

  const openInEditor = (entry: FileEntry) => {
    if (refuses(remote.editRefusal?.editor)) return Promise.resolve();
    return whileOpening(async () => {
      log("info", `Opening ${entry.name} in editor...`);
      const sid = session.current;
      try {
        const text = await readRemoteFile(sid, entry.path);
        store().addTab(workspaceId, {
          id: newId("tab-"),
          sessionId: sid,
          title: entry.name,
          type: "editor",
          filePath: entry.path,
          fileContent: text,
        });
        log("success", `Opened ${entry.name} in editor`);
      } catch (e) {
        const text = errorText(e);
        log("error", `Failed to open ${entry.name}: ${text}`);
        classify(text);
      }
    });
  };

  const openExternally = (entry: FileEntry) => {
    if (refuses(remote.editRefusal?.external)) return Promise.resolve();
    return whileOpening(async () => {
      log("info", `Opening ${entry.name} in external editor...`);
      try {
        const record = await openInExternalEditor(session.current, entry.path, workspaceId);
        log("success", `Opened ${entry.name} in external editor (ID: ${record.id})`);
      } catch (e) {
        const text = errorText(e);
        const missing = missingEditorText(text);
        if (missing) {
          log("error", missing);
          return;
        }
        log("error", `Failed to open ${entry.name} in external editor: ${text}`);
        classify(text);
      }
    });
  };

  const reconnect = async () => {
    const workspace = store().workspaces.find((w) => w.id === workspaceId);
    if (!workspace || reconnecting) return;
    setReconnecting(true);
    log("info", `Reconnecting SFTP to ${workspace.serverName}...`);
    try {
      let fresh: string;
      try {
        fresh = await sshConnect(workspace.serverId);
      } catch (e) {
        log("error", reconnectFailureText(errorText(e)));
        return;
      }
      const p = current();
      if (p) store().setSftpSession(fresh, { ...p, sessionId: fresh });
      session.current = fresh;
      store().setTabSessionId(workspaceId, tabId, fresh);
      setLost(false);
      log("success", `Reconnected to ${workspace.serverName}`);
      const path = p?.remotePath ?? "/";
      if (await listRemote(path)) {
        log("info", `Reloaded directory: ${path}`);
        return;
      }
      log("warning", `Could not access ${path}, loading home directory`);
      const fallback = home ?? "/";
      if (await listRemote(fallback)) log("info", `Loaded home directory: ${fallback}`);
      else log("error", "Could not load any directory after reconnection");
    } finally {
      setReconnecting(false);
    }
  };

  return {
    reconnects: remote.reconnects,
    pane,
    home,
    lost,
    loading,
    opening,
    reconnecting,
    navigate,
    refresh,
    transfer,
    remove,
    createFolder,
    rename,
    openInEditor,
    openExternally,
    reconnect,
  };
}

export type FileManager = ReturnType<typeof useFileManager>;
