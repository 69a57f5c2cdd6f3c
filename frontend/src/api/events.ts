import { listen, listenStream } from "./bridge";
import type { EventPayloads } from "./contract.gen";

// Typed subscriptions to the events the back end pushes, named and typed as
// the back end declares them (contract.gen.ts). Each resolves to the function
// that ends the subscription.

type Unlisten = () => void;
type Handler<E extends keyof EventPayloads> = (payload: EventPayloads[E]) => void;

const sshOutputEvent = (sessionId: string) => `ssh-output-${sessionId}` as const;
const sshStatusEvent = (sessionId: string) => `ssh-status-${sessionId}` as const;
const localShellOutputEvent = (sessionId: string) => `local-shell-output-${sessionId}` as const;

/**
 * Raw terminal output, to be decoded as UTF-8 by the caller (a character may
 * span two blocks). Call `done` once a block is on screen: the back end holds
 * further output while too much is unfinished.
 */
export const onSshOutput = (
  sessionId: string,
  handler: (bytes: Uint8Array, done: () => void) => void,
): Promise<Unlisten> =>
  listenStream(sshOutputEvent(sessionId), (bytes, done) =>
    handler(bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes), done),
  );
/** "disconnected" when the session's channel ends. */
export const onSshStatus = (sessionId: string, handler: Handler<`ssh-status-${string}`>): Promise<Unlisten> =>
  listen(sshStatusEvent(sessionId), handler);
/** Local shell output as text; call `done` once it is on screen, as for SSH output. */
export const onLocalShellOutput = (
  sessionId: string,
  handler: (text: string, done: () => void) => void,
): Promise<Unlisten> => listenStream(localShellOutputEvent(sessionId), handler);

export const onTransferProgress = (handler: Handler<"transfer-progress">): Promise<Unlisten> =>
  listen("transfer-progress", handler);
export const onTransferComplete = (handler: Handler<"transfer-complete">): Promise<Unlisten> =>
  listen("transfer-complete", handler);

export const onExternalFileOpened = (handler: Handler<"external-file-opened">): Promise<Unlisten> =>
  listen("external-file-opened", handler);
export const onExternalFileChanged = (handler: Handler<"external-file-changed">): Promise<Unlisten> =>
  listen("external-file-changed", handler);
export const onExternalFileSynced = (handler: Handler<"external-file-synced">): Promise<Unlisten> =>
  listen("external-file-synced", handler);
export const onExternalFileSyncError = (handler: Handler<"external-file-sync-error">): Promise<Unlisten> =>
  listen("external-file-sync-error", handler);
