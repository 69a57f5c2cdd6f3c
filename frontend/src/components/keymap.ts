import { useEffect, useEffectEvent } from "react";
import { useAppStore } from "../store/appStore";
import { serversApp, vaultApp } from "../store/types";

// Every keyboard shortcut of the page: one table of keys, one window listener
// on each side of the focused element, and one set of guards (session, lock
// screen, open dialog, focused terminal).
// Views only say what a shortcut does while they are mounted.

type Key = Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey">;

const mod = (e: Key) => (e.ctrlKey || e.metaKey) && !e.altKey;
const plain = (e: Key) => !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey;
const letter = (e: Key, l: string) => e.key.toLowerCase() === l;

/**
 * Where a shortcut acts: "anywhere" (every screen, the lock screen too),
 * "session" (logged in and not locked), "servers" (the same, while the servers
 * app is shown), "vault" (the same, while the vault app is shown), "dialog"
 * (the topmost open dialog, not while locked).
 */
type Scope = "anywhere" | "session" | "servers" | "vault" | "dialog";

interface Binding {
  matches: (e: Key) => boolean;
  scope: Scope;
  /** Also while a dialog is open. */
  inDialog?: boolean;
  /** Taken from a focused terminal; otherwise the key stays with its shell. */
  inTerminal?: boolean;
  /**
   * Taken before the focused element sees the key: the terminal and the code
   * editor have uses of their own for it (clear screen, select line), and a
   * key that locks must lock wherever the focus is.
   */
  first?: boolean;
}

/** In order of precedence: the first binding that matches, may act and has a handler takes the key. */
export const bindings = {
  dialogCancel: { matches: (e) => plain(e) && e.key === "Escape", scope: "dialog", inDialog: true },
  dialogConfirm: { matches: (e) => plain(e) && e.key === "Enter", scope: "dialog", inDialog: true },
  zoomIn: { matches: (e) => mod(e) && (e.key === "+" || e.key === "="), scope: "anywhere", inDialog: true, inTerminal: true },
  zoomOut: { matches: (e) => mod(e) && e.key === "-", scope: "anywhere", inDialog: true, inTerminal: true },
  zoomReset: { matches: (e) => mod(e) && e.key === "0", scope: "anywhere", inDialog: true, inTerminal: true },
  toggleTheme: { matches: (e) => mod(e) && e.shiftKey && letter(e, "t"), scope: "session", inDialog: true, inTerminal: true },
  nextApp: { matches: (e) => mod(e) && e.key === "`", scope: "session", inTerminal: true },
  lock: { matches: (e) => mod(e) && !e.shiftKey && letter(e, "l"), scope: "session", inDialog: true, inTerminal: true, first: true },
  logout: { matches: (e) => mod(e) && e.shiftKey && letter(e, "l"), scope: "session", inTerminal: true, first: true },
  serverSearch: { matches: (e) => mod(e) && !e.shiftKey && letter(e, "k"), scope: "servers", inTerminal: true },
  serverSearchBack: { matches: (e) => plain(e) && e.key === "Escape", scope: "servers" },
  nextWorkspace: { matches: (e) => mod(e) && !e.shiftKey && e.key === "Tab", scope: "servers", inTerminal: true },
  terminalSearch: { matches: (e) => mod(e) && letter(e, "f"), scope: "servers", inTerminal: true },
  // Registered by a file pane only while it holds the focus.
  openInEditor: { matches: (e) => mod(e) && e.shiftKey && letter(e, "e"), scope: "servers" },
  openInExternalEditor: { matches: (e) => mod(e) && !e.shiftKey && letter(e, "e"), scope: "servers" },
  vaultSearch: { matches: (e) => mod(e) && !e.shiftKey && letter(e, "k"), scope: "vault" },
  nextVaultWorkspace: { matches: (e) => mod(e) && !e.shiftKey && e.key === "Tab", scope: "vault" },
  closeVaultWorkspace: { matches: (e) => mod(e) && !e.shiftKey && letter(e, "w"), scope: "vault" },
} satisfies Record<string, Binding>;

export type ShortcutId = keyof typeof bindings;

/** Returns false when the key was not used after all, so it goes on as if unbound. */
type Handler = (e: KeyboardEvent) => boolean | void;

const handlers = new Map<ShortcutId, Handler[]>();

interface DialogEntry {
  onCancel?: () => void;
  onConfirm?: () => void;
}
/** Open dialogs, the topmost last: Escape and Enter go to that one only. */
const dialogs: DialogEntry[] = [];

const dialogOpen = () => document.querySelector('[aria-modal="true"]') !== null;

/** Controls that act on Enter themselves: the focused button does what it says. */
const ownsEnter = "button, a[href], input, textarea, select, [role=menuitem]";

function allowed(b: Binding, fromTerminal: boolean): boolean {
  const { isAuthenticated, isLocked, activeApp } = useAppStore.getState();
  if (b.scope === "dialog" && isLocked) return false;
  if ((b.scope === "session" || b.scope === "servers" || b.scope === "vault") && (!isAuthenticated || isLocked)) return false;
  if (b.scope === "servers" && activeApp !== serversApp) return false;
  if (b.scope === "vault" && activeApp !== vaultApp) return false;
  if (!b.inDialog && dialogOpen()) return false;
  if (fromTerminal && !b.inTerminal) return false;
  return true;
}

function handlerOf(id: ShortcutId, e: KeyboardEvent): Handler | undefined {
  if (id === "dialogCancel" || id === "dialogConfirm") {
    const top = dialogs.at(-1);
    const act = id === "dialogCancel" ? top?.onCancel : top?.onConfirm;
    if (!act) return undefined;
    if (id === "dialogConfirm" && e.target instanceof Element && e.target.closest(ownsEnter)) return undefined;
    return () => act();
  }
  return handlers.get(id)?.at(-1);
}

/**
 * The handlers that may take this key, in order of precedence: those taken
 * before the focused element (`first`), those taken after it, or (undefined) both.
 */
function candidates(e: KeyboardEvent, fromTerminal: boolean, first?: boolean): Handler[] {
  const found: Handler[] = [];
  for (const [id, b] of Object.entries(bindings) as [ShortcutId, Binding][]) {
    if (first !== undefined && (b.first ?? false) !== first) continue;
    if (!b.matches(e) || !allowed(b, fromTerminal)) continue;
    const handler = handlerOf(id, e);
    if (handler) found.push(handler);
  }
  return found;
}

const insideTerminal = (target: EventTarget | null) => target instanceof Element && target.closest(".xterm") !== null;

function take(e: KeyboardEvent, first: boolean) {
  if (e.defaultPrevented) return;
  for (const handler of candidates(e, insideTerminal(e.target), first)) {
    if (handler(e) === false) continue;
    e.preventDefault();
    // Nothing focused sees it: no keypress or input follows, and no shell gets it.
    if (first) e.stopPropagation();
    return;
  }
}

const onKeyDownFirst = (e: KeyboardEvent) => take(e, true);
const onKeyDown = (e: KeyboardEvent) => take(e, false);

/** For a terminal's key filter: true when the page, not the shell, should get this key. */
export function pageTakesTerminalKey(e: KeyboardEvent): boolean {
  return candidates(e, true).length > 0;
}

let registrations = 0;

function retain(): () => void {
  if (registrations++ === 0) {
    window.addEventListener("keydown", onKeyDownFirst, true);
    window.addEventListener("keydown", onKeyDown);
  }
  return () => {
    if (--registrations !== 0) return;
    window.removeEventListener("keydown", onKeyDownFirst, true);
    window.removeEventListener("keydown", onKeyDown);
  };
}

/** Adds `item` to `list` while the listener is needed; the returned function takes it out again. */
function enlist<T>(list: T[], item: T): () => void {
  list.push(item);
  const release = retain();
  return () => {
    const i = list.lastIndexOf(item);
    if (i >= 0) list.splice(i, 1);
    release();
  };
}

/** Runs `handler` for the shortcut while mounted and `enabled`; a later registration comes first. */
export function useShortcut(id: ShortcutId, handler: Handler, enabled = true) {
  const run = useEffectEvent((e: KeyboardEvent) => handler(e));
  useEffect(() => {
    if (!enabled) return;
    const list = handlers.get(id) ?? [];
    handlers.set(id, list);
    return enlist<Handler>(list, (e) => run(e));
  }, [id, enabled]);
}

/**
 * Makes a dialog the one that Escape and Enter address while it is the topmost:
 * Escape cancels wherever focus is; Enter confirms unless focus is on a control
 * that acts on Enter itself.
 */
export function useDialogKeys(keys: DialogEntry) {
  const cancel = useEffectEvent(() => keys.onCancel?.());
  const confirm = useEffectEvent(() => keys.onConfirm?.());
  const hasCancel = keys.onCancel !== undefined;
  const hasConfirm = keys.onConfirm !== undefined;
  useEffect(() => {
    return enlist(dialogs, {
      onCancel: hasCancel ? () => cancel() : undefined,
      onConfirm: hasConfirm ? () => confirm() : undefined,
    });
  }, [hasCancel, hasConfirm]);
}
