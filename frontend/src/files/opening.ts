import { useEffect, useState } from "react";
import { errorText } from "../api/bridge";
import { getHomeDirectory } from "../api/files";
import type { SftpPaneState } from "../store/types";
import type { Listings } from "./listings";
import { startCandidates } from "./model";
import type { RemoteFiles } from "./remoteFiles";
import { log, store, type TabLink } from "./tabLink";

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

/** The first of the user's start folders that lists, logged; null when none does. */
export async function findStart(remote: RemoteFiles, sessionId: () => string, username: string | undefined): Promise<string | null> {
  for (const candidate of startCandidates(username)) {
    try {
      await remote.list(sessionId(), candidate);
      log("info", `Starting at directory: ${candidate}`);
      return candidate;
    } catch {
      // the next candidate
    }
  }
  if (username) log("info", "Starting at root directory: /");
  return null;
}

/** The user's home, or the root when it is unknown: the local pane lists a folder either way. */
async function homeOrRoot(): Promise<string> {
  try {
    return await getHomeDirectory();
  } catch (e) {
    log("error", `Failed to initialize paths: ${errorText(e)}`);
    return "/";
  }
}

export interface OpeningTab {
  workspaceId: string;
  username?: string;
}

/**
 * Opens a tab's panes: the local home, then the first remote start folder that
 * lists (a restored tab goes back where it was). Each side goes there only if
 * the user has not moved it meanwhile. `found` hears the remote start folder.
 */
export async function openPanes(link: TabLink, listings: Listings, { workspaceId, username }: OpeningTab, found: (home: string) => void) {
  const serverId = store().workspaces.find((w) => w.id === workspaceId)?.serverId ?? "";
  const restored = link.pane();
  if (!restored) store().setSftpSession(link.session(), emptyPane(serverId, link.session()));
  try {
    const localHome = restored?.localPath || (await homeOrRoot());
    if (!listings.navigated("local")) void listings.listLocal(localHome);
    // Until the first listing, the remote pane is loading, not an empty folder.
    const start = await listings.loading("remote", () => findStart(link.remote, link.session, username));
    if (start) found(start);
    const openAt = async (path: string) => listings.navigated("remote") || (await listings.listRemote(path));
    const saved = restored?.remotePath;
    if (saved && saved !== "/" && (await openAt(saved))) return;
    await openAt(start ?? "/");
  } catch (e) {
    log("error", `Failed to initialize paths: ${errorText(e)}`);
  }
}

/** Opens the panes once per tab (a reconnect changes the session but keeps the paths); the remote start folder, once found. */
export function useOpening(link: TabLink, listings: Listings, tab: OpeningTab): string | null {
  const [home, setHome] = useState<string | null>(null);
  const [opened] = useState(() => ({ done: false }));
  useEffect(() => {
    if (opened.done) return;
    opened.done = true;
    void openPanes(link, listings, tab, setHome);
  }, []);
  return home;
}
