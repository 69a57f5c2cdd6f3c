import { vi } from "vitest";

type Handler = (args: Record<string, unknown>) => unknown;

/**
 * A stand-in for the shell's bridge: each command answers through a handler;
 * a handler that throws rejects the call with the thrown text, as the back end does.
 * Commands without a handler reject with the shell's "not found" text.
 */
export function installFakeBridge(handlers: Record<string, Handler> = {}) {
  type Listener = (e: { event: string; payload: unknown; done?: () => void }) => void;
  const listeners = new Map<string, Set<Listener>>();
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args });
    const handler = handlers[cmd];
    if (!handler) throw `Command ${cmd} not found`;
    return await handler(args);
  });
  const bridge = {
    invoke,
    listen: vi.fn(async (event: string, handler: Listener) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)?.delete(handler);
    }),
    os: { type: "linux" },
  };
  window.__ORVANE__ = bridge;
  return {
    bridge,
    calls,
    handlers,
    /** Names of the commands invoked, in order. */
    names: () => calls.map((c) => c.cmd),
    /** The calls without the maximised-state queries that every title bar's buttons make. */
    commands: () => calls.filter((c) => c.cmd !== "plugin:window|is_maximized"),
    /** Stream chunks also carry `done`, as the shell's do. */
    emit(event: string, payload: unknown, done?: () => void) {
      for (const h of listeners.get(event) ?? []) h({ event, payload, done });
    },
  };
}
