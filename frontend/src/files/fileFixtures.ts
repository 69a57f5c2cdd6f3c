import type { FileEntry } from "../api/types";
import { createListings } from "./listings";
import { remoteFilesFor } from "./remoteFiles";
import { createTabLink } from "./tabLink";
import { useAppStore } from "../store/appStore";
import { installFakeBridge } from "../test/fakeBridge";
import { tab, workspace } from "../test/workspaceFixtures";

export const entry = (dir: string, name: string, extra: Partial<FileEntry> = {}): FileEntry => ({
  name,
  path: dir === "/" ? `/${name}` : `${dir}/${name}`,
  size: 10,
  modified: "2026-01-01 00:00:00",
  is_directory: false,
  permissions: "644",
  ...extra,
});

export type Tree = Record<string, FileEntry[]>;

/** A bridge whose remote and local disks are in-memory trees; listing an absent folder fails. */
export function bridgeFor(remote: Tree, local: Tree, more: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  const list = (tree: Tree) => (a: Record<string, unknown>) => {
    const found = tree[a.path as string];
    if (!found) throw "No such file or directory";
    return [...found]; // a fresh list each time, as a real answer is
  };
  return installFakeBridge({
    get_home_directory: () => "/home/ada",
    get_local_directory: list(local),
    sftp_list_directory: list(remote),
    ftp_list_directory: list(remote),
    ...more,
  });
}

export const WS = "w";

/** The store holding one workspace (server "srv", named "web") with a file-manager tab "t" on session "s-t". */
export function fileTab(protocol?: string, username = "deploy") {
  const t = tab("t", "filemanager", { username, protocol });
  useAppStore.setState({ workspaces: [workspace(WS, "srv", [t], "web")], activeWorkspaceId: WS });
  return t;
}

/** The panes a saved workspace brings back before the tab opens. */
export const restorePanes = (remotePath: string, localPath: string) =>
  useAppStore.getState().setSftpSession("s-t", {
    serverId: "srv",
    sessionId: "s-t",
    remotePath,
    localPath,
    remoteFiles: [],
    localFiles: [],
  });

/** Where the tab's panes are. */
export const panePaths = () => {
  const p = useAppStore.getState().sftpSessions.get("s-t");
  return { remote: p?.remotePath, local: p?.localPath };
};

/** A tab's link and listings as its hook makes them, outside any view. */
export function tabParts(protocol?: string) {
  const link = createTabLink(remoteFilesFor(protocol), "s-t");
  return { link, listings: createListings(link) };
}

export function deferred<T>() {
  let resolve: (value: T) => void = () => {};
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

/** Remote listings of `tree` where the first of `path` (the opening's probe of the start folder) waits for release(). */
export function holdingProbe(tree: Tree, path: string) {
  const gate = deferred<void>();
  let probed = false;
  const list = async (a: Record<string, unknown>) => {
    if (a.path === path && !probed) {
      probed = true;
      await gate.promise;
    }
    const found = tree[a.path as string];
    if (!found) throw "No such file or directory";
    return [...found];
  };
  return { list, release: () => gate.resolve() };
}
