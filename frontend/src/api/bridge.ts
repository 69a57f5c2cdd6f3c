// The only module that touches the shell's bridge object. Everything else
// reaches the back end through the typed command functions of this folder.
import type { CommandAnswers, CommandArgs, CommandName, EventName, EventPayloads } from "./contract.gen";

export interface OsInfo {
  type: string;
  platform?: string;
  arch?: string;
  locale?: string;
}

export interface ShellEvent<T> {
  event: string;
  payload: T;
  /** Stream chunks only: the listener has processed the chunk (flow control). */
  done?: () => void;
}

export interface OrvaneBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent<unknown>) => void): Promise<() => void>;
  os?: OsInfo;
}

declare global {
  interface Window {
    __ORVANE__?: OrvaneBridge;
  }
}

function bridge(): OrvaneBridge {
  const b = window.__ORVANE__;
  if (!b) throw new Error("The application shell is not available");
  return b;
}

export function bridgePresent(): boolean {
  const b = window.__ORVANE__;
  return !!b && typeof b.invoke === "function";
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Looks for the shell's command channel: a check, then a wait after each miss. */
export async function waitForBridge(checks = 10, intervalMs = 200): Promise<boolean> {
  for (let i = 0; i < checks; i++) {
    if (bridgePresent()) return true;
    if (i < checks - 1) await sleep(intervalMs);
  }
  return false;
}

/** Errors arrive from the back end as plain texts; keep them as texts. */
export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

/** A command's arguments: exactly the keys its body reads, of the types it reads them as. */
type ArgsOf<C extends CommandName> =
  Record<string, never> extends CommandArgs[C] ? [args?: CommandArgs[C]] : [args: CommandArgs[C]];

async function send<T>(cmd: string, args: object): Promise<T> {
  try {
    return (await bridge().invoke(cmd, args as Record<string, unknown>)) as T;
  } catch (e) {
    throw errorText(e);
  }
}

/**
 * Calls a back-end command. Its name, arguments and answer are checked
 * against the back end's command table (contract.gen.ts, written by the build).
 */
export function invoke<C extends CommandName>(cmd: C, ...args: ArgsOf<C>): Promise<CommandAnswers[C]> {
  return send<CommandAnswers[C]>(cmd, args[0] ?? {});
}

/** Calls one of the shell's own plug-ins ("plugin:window|close"), which the command table does not hold. */
export function invokePlugin<T>(cmd: `plugin:${string}`, args: Record<string, unknown> = {}): Promise<T> {
  return send<T>(cmd, args);
}

/** Subscribes to a back-end event, its payload as the back end declares it; the handler gets the payload only. */
export async function listen<E extends EventName>(event: E, handler: (payload: EventPayloads[E]) => void): Promise<() => void> {
  return bridge().listen(event, (e) => handler(e.payload as EventPayloads[E]));
}

/**
 * Subscribes to a stream of output chunks. The handler calls `done` once it
 * has processed a chunk; the back end holds further output while too much is
 * unfinished.
 */
export async function listenStream<E extends EventName>(
  event: E,
  handler: (payload: EventPayloads[E], done: () => void) => void,
): Promise<() => void> {
  return bridge().listen(event, (e) => handler(e.payload as EventPayloads[E], e.done ?? noop));
}

const noop = () => {};

/** The operating-system type, lower-cased; a guess from the browser when the shell gives none. */
export function osType(): string {
  const t = window.__ORVANE__?.os?.type;
  if (t) return t.toLowerCase();
  return navigator.platform.toUpperCase().includes("MAC") ? "macos" : "windows";
}
