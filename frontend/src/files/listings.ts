import { useState } from "react";
import { errorText } from "../api/bridge";
import { getLocalDirectory } from "../api/files";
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

export interface Listings {
  /** Lists a remote folder into the pane; false when it could not. A listing the user asked for shows its failure. */
  listRemote(path: string, byUser?: boolean): Promise<boolean>;
  listLocal(path: string, byUser?: boolean): Promise<boolean>;
  /** The user's own move to a folder, which outranks where the tab would open. */
  navigate(side: Side, path: string): Promise<boolean>;
  /** Lists the pane's folder again. */
  refresh(side: Side): Promise<boolean>;
  /** Whether the user has moved `side` since the tab opened. */
  navigated(side: Side): boolean;
  idle(side: Side): boolean;
}

/** The two listings of a tab: each failure is logged and leaves the listing as it was. */
export function createListings(link: TabLink, busyChanged: (side: Side, busy: boolean) => void = () => {}): Listings {
  const newest = new NewestWins();
  const busy = new Busy(busyChanged);
  const moved: Record<Side, boolean> = { remote: false, local: false };

  const listRemote = async (path: string, byUser = false): Promise<boolean> => {
    if (link.isLost()) {
      log("error", "Cannot load directory - connection lost");
      return false;
    }
    const current = newest.take("remote");
    const sid = link.session();
    return busy.run("remote", async () => {
      try {
        const files = await link.remote.list(sid, path);
        if (current() && sid === link.session()) link.update({ remoteFiles: files, remotePath: path });
        return true;
      } catch (e) {
        const text = errorText(e);
        (byUser ? fail : logError)(`Failed to load remote directory: ${text}`);
        link.classify(text);
        return false;
      }
    });
  };

  const listLocal = async (path: string, byUser = false): Promise<boolean> => {
    const current = newest.take("local");
    return busy.run("local", async () => {
      try {
        const files = await getLocalDirectory(path);
        if (current()) link.update({ localFiles: files, localPath: path });
        return true;
      } catch (e) {
        (byUser ? fail : logError)(`Failed to load local directory: ${errorText(e)}`);
        return false;
      }
    });
  };

  return {
    listRemote,
    listLocal,
    navigate: (side, path) => {
      moved[side] = true;
      return side === "remote" ? listRemote(path, true) : listLocal(path, true);
    },
    refresh: (side) => {
      const p = link.pane();
      if (!p) return Promise.resolve(false);
      return side === "remote" ? listRemote(p.remotePath) : listLocal(p.localPath);
    },
    navigated: (side) => moved[side],
    idle: (side) => busy.idle(side),
  };
}

/** The tab's listings, with which sides are loading for the view. */
export function useListings(link: TabLink): { listings: Listings; loading: Record<Side, boolean> } {
  const [loading, setLoading] = useState<Record<Side, boolean>>({ remote: false, local: false });
  const [listings] = useState(() => createListings(link, (side, busy) => setLoading((l) => ({ ...l, [side]: busy }))));
  return { listings, loading };
}
