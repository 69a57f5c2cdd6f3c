import { listen, listenStream } from "./bridge";
import type {
  ByteList,
  ExternalFileChangedPayload,
  ExternalFileOpenedPayload,
  ExternalFilePayload,
  ExternalFileSyncErrorPayload,
  TransferCompletePayload,
  TransferErrorPayload,
  TransferProgressPayload,
} from "./types";

// Typed subscriptions to the events the back end pushes. Each resolves to the
// function that ends the subscription.

type Unlisten = () => void;

export const sshOutputEvent = (sessionId: string) => `ssh-output-${sessionId}`;
export const sshStatusEvent = (sessionId: string) => `ssh-status-${sessionId}`;
export const localShellOutputEvent = (sessionId: string) => `local-shell-output-${sessionId}`;

/**
 * Raw terminal output, to be decoded as UTF-8 by the caller (a character may
 * span two blocks). Call `done` once a block is on screen: the back end holds
 * further output while too much is unfinished.
 */
export const onSshOutput = (
  sessionId: string,
  handler: (bytes: Uint8Array, done: () => void) => void,
): Promise<Unlisten> =>
  listenStream<Uint8Array | ByteList>(sshOutputEvent(sessionId), (bytes, done) =>
    handler(bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes), done),
  );
/** "disconnected" when the session's channel ends. */
export const onSshStatus = (sessionId: string, handler: (status: string) => void): Promise<Unlisten> =>
  listen<string>(sshStatusEvent(sessionId), handler);
/** Local shell output as text; call `done` once it is on screen, as for SSH output. */
export const onLocalShellOutput = (
  sessionId: string,
  handler: (text: string, done: () => void) => void,
): Promise<Unlisten> => listenStream<string>(localShellOutputEvent(sessionId), handler);

export const onTransferProgress = (handler: (payload: TransferProgressPayload) => void): Promise<Unlisten> =>
  listen<TransferProgressPayload>("transfer-progress", handler);
export const onTransferComplete = (handler: (payload: TransferCompletePayload) => void): Promise<Unlisten> =>
  listen<TransferCompletePayload>("transfer-complete", handler);
/** The back end does not send this yet; listening keeps a failed transfer from hanging once it does. */
export const onTransferError = (handler: (payload: TransferErrorPayload) => void): Promise<Unlisten> =>
  listen<TransferErrorPayload>("transfer-error", handler);

export const onExternalFileOpened = (
  handler: (payload: ExternalFileOpenedPayload) => void,
): Promise<Unlisten> =>
  listen<ExternalFileOpenedPayload>("external-file-opened", handler);
export const onExternalFileChanged = (
  handler: (payload: ExternalFileChangedPayload) => void,
): Promise<Unlisten> => listen<ExternalFileChangedPayload>("external-file-changed", handler);
export const onExternalFileSynced = (handler: (payload: ExternalFilePayload) => void): Promise<Unlisten> =>
  listen<ExternalFilePayload>("external-file-synced", handler);
export const onExternalFileSyncError = (
  handler: (payload: ExternalFileSyncErrorPayload) => void,
): Promise<Unlisten> =>
  listen<ExternalFileSyncErrorPayload>("external-file-sync-error", handler);
