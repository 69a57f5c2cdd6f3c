import { errorText } from "../api/bridge";
import { createLocalFolder, deleteLocalFiles, renameLocalFile } from "../api/files";
import type { FileEntry } from "../api/types";
import type { Transfer } from "../store/types";
import { childPath, joinPath, renamedPath } from "./model";
import { fail, log, type Side, store, type TabLink } from "./tabLink";

/** The refusal logged for a name that would leave the chosen folder. */
const refusedName = (name: string) => `Refused "${name}": a file name must not be empty, ".", ".." or contain "/" or "\\"`;

function startTransfer(direction: Transfer["direction"], entry: FileEntry, destPath: string): string {
  const id = `${direction}-${Date.now()}-${entry.name}`;
  store().addTransfer({
    id,
    filename: entry.name,
    sourcePath: entry.path,
    destPath,
    direction,
    size: entry.is_directory ? null : entry.size,
    transferred: 0,
    progress: null,
    speed: 0,
    // The copy starts at once.
    status: "active",
    startTime: Date.now(),
  });
  return id;
}

/**
 * A tab's changes to files: copies between the sides, deletes, new folders and
 * renames. Each failure is logged, and the changed side is listed again.
 */
export function fileActions(link: TabLink, refresh: (side: Side) => Promise<unknown>) {
  /** Copies the entries one after the other: downloads from the remote side, uploads from the local one. */
  const transfer = async (from: Side, entries: FileEntry[]) => {
    const direction: Transfer["direction"] = from === "remote" ? "download" : "upload";
    const to: Side = from === "remote" ? "local" : "remote";
    const done = from === "remote" ? "Downloaded" : "Uploaded";
    for (const entry of entries) {
      if (link.isLost()) {
        log("error", `Cannot ${direction} - connection lost`);
        return;
      }
      const p = link.pane();
      if (!p) return;
      const dest = childPath(to === "local" ? p.localPath : p.remotePath, entry.name);
      if (!dest) {
        log("error", refusedName(entry.name));
        continue;
      }
      const id = startTransfer(direction, entry, dest);
      const copy = link.remote[direction](link.session(), entry, dest, id);
      void refresh(to);
      try {
        await copy;
        store().updateTransfer(id, { status: "complete", progress: 100, ...(entry.is_directory ? {} : { transferred: entry.size }) });
        log("success", `${done} ${entry.name}`);
      } catch (e) {
        const text = errorText(e);
        store().updateTransfer(id, { status: "error", error: text });
        log("error", `Failed to ${direction} ${entry.name}: ${text}`);
        link.classify(text);
      }
      void refresh(to);
    }
  };

  /** Runs a change of `side` the user asked for; a failure is shown, and the side listed again either way. */
  const change = async (side: Side, failure: string, run: () => Promise<void>) => {
    try {
      await run();
    } catch (e) {
      const text = errorText(e);
      fail(`${failure}: ${text}`);
      if (side === "remote") link.classify(text);
    }
    await refresh(side);
  };

  const remove = async (side: Side, entries: FileEntry[]) => {
    const p = link.pane();
    if (!p) return;
    if (side === "remote" && link.isLost()) {
      log("error", "Cannot delete - connection lost");
      return;
    }
    await change(side, "Failed to delete files", async () => {
      if (side === "remote") {
        const sid = link.session();
        for (const e of entries) await link.remote.remove(sid, e);
      } else {
        await deleteLocalFiles(entries.map((e) => e.path || joinPath(p.localPath, e.name)));
      }
      log("success", `Deleted ${entries.length} item(s)`);
    });
  };

  const createFolder = async (side: Side, name: string) => {
    const p = link.pane();
    if (!p) return;
    await change(side, "Failed to create folder", async () => {
      if (side === "remote") {
        await link.remote.mkdir(link.session(), joinPath(p.remotePath, name));
        log("success", `Created remote folder ${name}`);
      } else {
        await createLocalFolder(joinPath(p.localPath, name));
        log("success", `Created local folder ${name}`);
      }
    });
  };

  const rename = (side: Side, entry: FileEntry, name: string) =>
    change(side, "Failed to rename", async () => {
      const to = renamedPath(entry.path, name);
      if (side === "remote") await link.remote.rename(link.session(), entry.path, to);
      else await renameLocalFile(entry.path, to);
      log("success", `Renamed to ${name}`);
    });

  return { transfer, remove, createFolder, rename };
}
