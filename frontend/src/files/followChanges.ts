// Listings follow changes made outside the tab's own actions: running
// transfers, and saves of remote files in the editors.

import { useEffect } from "react";
import { useAppStore } from "../store/appStore";
import { onRemoteSave, parentFolder } from "../store/remoteSaves";
import type { Transfer } from "../store/types";
import type { Listings } from "./listings";
import type { Side, TabLink } from "./tabLink";

/** How often listings follow running transfers. */
export const TRANSFER_REFRESH_MS = 2000;

export interface Following {
  idle(side: Side): boolean;
  isLost(): boolean;
  refresh(side: Side): unknown;
}

/**
 * Until the returned stop, refreshes every TRANSFER_REFRESH_MS the listings
 * that running transfers change: the local one for downloads, the remote one
 * for uploads. A side still listing is left to finish; a lost connection is not listed.
 */
export function followTransfers(running: { downloads: boolean; uploads: boolean }, tab: Following): () => void {
  if (!running.downloads && !running.uploads) return () => undefined;
  const timer = setInterval(() => {
    if (running.downloads && tab.idle("local")) void tab.refresh("local");
    if (running.uploads && tab.idle("remote") && !tab.isLost()) void tab.refresh("remote");
  }, TRANSFER_REFRESH_MS);
  return () => clearInterval(timer);
}

const isRunning = (t: Transfer) => t.status === "pending" || t.status === "active";

/** Follows the transfers in the store. Only whether any run is read, so progress does not re-render the view. */
export function useTransferRefresh(link: TabLink, listings: Listings) {
  const downloads = useAppStore((s) => s.transfers.some((t) => isRunning(t) && t.direction === "download"));
  const uploads = useAppStore((s) => s.transfers.some((t) => isRunning(t) && t.direction === "upload"));
  useEffect(
    () => followTransfers({ downloads, uploads }, { idle: listings.idle, isLost: link.isLost, refresh: listings.refresh }),
    [downloads, uploads],
  );
}

/** A file saved in an editor changes the listing of its folder (size, time) where the tab shows it. */
export function useSaveRefresh(link: TabLink, listings: Listings) {
  useEffect(
    () =>
      onRemoteSave((sid, path) => {
        if (sid === link.session() && !link.isLost() && parentFolder(path) === link.pane()?.remotePath) void listings.refresh("remote");
      }),
    [],
  );
}
