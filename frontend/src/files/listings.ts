import { useState } from "react";
import { errorText } from "../api/bridge";
import { getLocalDirectory } from "../api/files";
import type { FileEntry } from "../api/types";
import { fail, log, logError, type Side, type TabLink } from "./tabLink";

/** Per side, only the newest listing may land: an older one finishing late must not replace it. */
export class NewestWins {
  private latest: Record<Side, number> = { remote: 0, local: 0 };

  /** A new listing of `side`; the answer tells whether it is still the newest. */
  take(side: Side): () => boolean {
    const ticket = ++this.latest[side];
    return () => ticket === this.latest[side];
  }
}

/** Listings under way per side; `changed` hears a side turn busy and, after its last one ends, idle. */
export class Busy {
  private running: Record<Side, number> = { remote: 0, local: 0 };

  constructor(private readonly changed: (side: Side, busy: boolean) => void) {}

  idle(side: Side): boolean {
    return this.running[side] === 0;
  }

  async run<T>(side: Side, work: () => Promise<T>): Promise<T> {
    this.running[side]++;
    this.changed(side, true);
    try {
      return await work();
    } finally {
      if (--this.running[side] === 0) this.changed(side, false);
    }
  }
}

/** A listing that failed: the folder and the error, shown in the pane in place of entries. */
export interface ListingFailure {
  path: string;
  error: string;
}

/** What a side's pane shows besides its entries. */
export interface SideState {
  /** A listing (or the search for the start folder) is under way. */
  loading: boolean;
  /** A listing has landed since the tab opened: an empty list is then an empty folder. */
  listed: boolean;
  /** The failure of the folder the pane shows; a listing that lands clears it. */
  failure: ListingFailure | null;
}

const fresh: SideState = { loading: false, listed: false, failure: null };

export interface Listings {
  /** Lists a remote folder into the pane; false when it could not. A listing the user asked for shows its failure. */
  listRemote(path: string, byUser?: boolean): Promise<boolean>;
  listLocal(path: string, byUser?: boolean): Promise<boolean>;
  /** The user's own move to a folder, which outranks where the tab would open. */
  navigate(side: Side, path: string): Promise<boolean>;
  /** Lists the pane's folder again. */
  refresh(side: Side): Promise<boolean>;
  /** Lists again the folder whose failure the pane shows (the pane's folder when none). */
  retry(side: Side): Promise<boolean>;
  /** Runs `work` with `side` shown as loading: what comes before its first listing. */
  loading<T>(side: Side, work: () => Promise<T>): Promise<T>;
  /** Whether the user has moved `side` since the tab opened. */
  navigated(side: Side): boolean;
  idle(side: Side): boolean;
}

/**
 * The two listings of a tab: each failure is logged and leaves the listing as
 * it was. The pane shows the failure in place of its entries, unless it was
 * the user's move away from a folder that is listed (the user is told where
 * they acted, and that folder stays). `changed` hears each side's state.
 */
export function createListings(link: TabLink, changed: (side: Side, state: SideState) => void = () => {}): Listings {
  const newest = new NewestWins();
  const states: Record<Side, SideState> = { remote: fresh, local: fresh };
  const set = (side: Side, changes: Partial<SideState>) => {
    states[side] = { ...states[side], ...changes };
    changed(side, states[side]);
  };
  const busy = new Busy((side, on) => set(side, { loading: on }));
  const moved: Record<Side, boolean> = { remote: false, local: false };
  const shownPath = (side: Side) => {
    const p = link.pane();
    return side === "remote" ? p?.remotePath : p?.localPath;
  };

  /** Lists `path` of `side` with `run`; only the newest listing of the side lands. */
  const list = (side: Side, path: string, byUser: boolean, run: (sid: string) => Promise<FileEntry[]>) => {
    const current = newest.take(side);
    const sid = link.session();
    // A remote listing made on a session the tab has left (a reconnect) is of no use.
    const landed = () => current() && (side === "local" || sid === link.session());
    return busy.run(side, async () => {
      try {
        const files = await run(sid);
        if (landed()) {
          link.update(side === "remote" ? { remoteFiles: files, remotePath: path } : { localFiles: files, localPath: path });
          set(side, { listed: true, failure: null });
        }
        return true;
      } catch (e) {
        const error = errorText(e);
        (byUser ? fail : logError)(`Failed to load ${side} directory: ${error}`);
        if (side === "remote") link.classify(error);
        const keepsListed = byUser && states[side].listed && path !== shownPath(side);
        if (landed() && !keepsListed) set(side, { failure: { path, error } });
        return false;
      }
    });
  };

  const listRemote = async (path: string, byUser = false): Promise<boolean> => {
    if (link.isLost()) {
      log("error", "Cannot load directory - connection lost");
      return false;
    }
    return list("remote", path, byUser, (sid) => link.remote.list(sid, path));
  };

  const listLocal = (path: string, byUser = false): Promise<boolean> => list("local", path, byUser, () => getLocalDirectory(path));

  const listSide = (side: Side, path: string, byUser = false) => (side === "remote" ? listRemote(path, byUser) : listLocal(path, byUser));

  return {
    listRemote,
    listLocal,
    navigate: (side, path) => {
      moved[side] = true;
      return listSide(side, path, true);
    },
    refresh: (side) => {
      const path = shownPath(side);
      return path === undefined ? Promise.resolve(false) : listSide(side, path);
    },
    retry: (side) => {
      const path = states[side].failure?.path ?? shownPath(side);
      return path === undefined ? Promise.resolve(false) : listSide(side, path);
    },
    loading: (side, work) => busy.run(side, work),
    navigated: (side) => moved[side],
    idle: (side) => busy.idle(side),
  };
}

/** The tab's listings, with what each side's pane shows besides its entries. */
export function useListings(link: TabLink): { listings: Listings; sides: Record<Side, SideState> } {
  const [sides, setSides] = useState<Record<Side, SideState>>({ remote: fresh, local: fresh });
  const [listings] = useState(() => createListings(link, (side, state) => setSides((s) => ({ ...s, [side]: state }))));
  return { listings, sides };
}
