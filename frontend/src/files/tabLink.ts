import { useState } from "react";
import { useAppStore } from "../store/appStore";
import type { LogLevel, SftpPaneState } from "../store/types";
import { isConnectionLost } from "./model";
import { type RemoteFiles, remoteFilesFor } from "./remoteFiles";

export type Side = "remote" | "local";

export const store = () => useAppStore.getState();
export const log = (level: LogLevel, message: string) => store().addLog(level, message);
export const logError = (message: string) => log("error", message);
/** A failure of the user's own action: logged, and shown where they acted. */
export const fail = (message: string) => {
  logError(message);
  store().addToast("error", message);
};

/**
 * What the pieces of one file-manager tab share: its remote side, the session
 * it works on now (a reconnect changes it), its panes in the store, and
 * whether the connection is lost.
 */
export interface TabLink {
  readonly remote: RemoteFiles;
  session(): string;
  /** Works on `sessionId` from now on. */
  rebind(sessionId: string): void;
  pane(): SftpPaneState | undefined;
  update(changes: Partial<SftpPaneState>): void;
  isLost(): boolean;
  setLost(value: boolean): void;
  /** Marks the connection lost when a failure's text says it is. */
  classify(error: string): void;
}

/** A tab's link; `lostChanged` hears each change of the lost mark. */
export function createTabLink(remote: RemoteFiles, sessionId: string, lostChanged: (lost: boolean) => void = () => {}): TabLink {
  let session = sessionId;
  let lost = false;
  const setLost = (value: boolean) => {
    lost = value;
    lostChanged(value);
  };
  return {
    remote,
    session: () => session,
    rebind: (sid) => {
      session = sid;
    },
    pane: () => store().sftpSessions.get(session),
    update: (changes) => store().updateSftpSession(session, changes),
    isLost: () => lost,
    setLost,
    classify: (error) => {
      if (isConnectionLost(error)) setLost(true);
    },
  };
}

/** The link of the tab rendering it, bound to the session it is given. A tab's protocol never changes: its remote side is chosen once. */
export function useTabLink(protocol: string | undefined, sessionId: string): { link: TabLink; lost: boolean } {
  const [lost, setLost] = useState(false);
  const [link] = useState(() => createTabLink(remoteFilesFor(protocol), sessionId, setLost));
  link.rebind(sessionId);
  return { link, lost };
}
