import type { FitAddon } from "@xterm/addon-fit";
import type { SearchAddon } from "@xterm/addon-search";
import type { Terminal } from "@xterm/xterm";

/** The emulator bound to the view's session, shared with the search bar and the menu. */
export interface Bound {
  term: Terminal;
  fit: FitAddon;
  search: SearchAddon;
  /** Fits the grid to the container and tells the back end the new size; false when there is no size yet. */
  fitAndReport: () => boolean;
  /** Takes away the search's highlights and the match it selected (not a selection the user made since). */
  clearSearch: () => void;
}

export interface Results {
  index: number;
  count: number;
}

/**
 * Notices for the emulator of a session that does not exist yet: a reconnect
 * rebinds the tab to a new session, which replaces the emulator, so the notice
 * is written once the new one is open.
 */
export const pendingNotices = new Map<string, string>();
