// The only module that touches the shell's bridge object.
interface OrvaneBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __ORVANE__?: OrvaneBridge;
  }
}

function bridge(): OrvaneBridge {
  const b = window.__ORVANE__;
  if (!b) throw new Error("The Orvane bridge is not available");
  return b;
}

export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke(cmd, args) as Promise<T>;
}

export function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  return bridge().listen(event, handler as (payload: unknown) => void);
}
