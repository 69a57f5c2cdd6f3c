// The remote side of a file-manager tab: one adapter per protocol, chosen once
// when the tab opens, so the file manager itself never asks which protocol it speaks.

import { onSshStatus } from "../api/events";
import {
  sftpCreateFolder,
  sftpDelete,
  sftpDownloadDir,
  sftpDownloadFile,
  sftpListDirectory,
  sftpRename,
  sftpUploadDir,
  sftpUploadFile,
} from "../api/files";
import {
  ftpCreateDirectory,
  ftpDeleteDirectory,
  ftpDeleteFile,
  ftpDownloadFile,
  ftpListDirectory,
  ftpRename,
  ftpUploadFile,
} from "../api/ftp";
import type { FileEntry } from "../api/types";
import { isFtpProtocol } from "../lib/protocol";

/** What is logged (as a warning) and shown when the protocol cannot do an action. */
export interface Refusal {
  log: string;
  toast: string;
}

export interface RemoteFiles {
  list(sessionId: string, path: string): Promise<FileEntry[]>;
  /** Copies `entry` to the local `dest`; progress goes under `transferId` where the back end sends it. */
  download(sessionId: string, entry: FileEntry, dest: string, transferId: string): Promise<unknown>;
  /** Copies the local `entry` to the remote `dest`, as `download` does. */
  upload(sessionId: string, entry: FileEntry, dest: string, transferId: string): Promise<unknown>;
  remove(sessionId: string, entry: FileEntry): Promise<unknown>;
  rename(sessionId: string, from: string, to: string): Promise<unknown>;
  mkdir(sessionId: string, path: string): Promise<unknown>;
  /** Calls `ended` when the session's connection may have ended by itself; resolves to the unsubscribe. */
  watchEnd(sessionId: string, ended: () => void): Promise<() => void>;
  /** Editing a remote file in place, in the built-in or the external editor: null where the protocol can. */
  editRefusal: { editor: Refusal; external: Refusal } | null;
  /** Whether a lost connection can be opened again from the tab. */
  reconnects: boolean;
}

/** SFTP on the tab's own SSH session: directories copy whole, files report progress. */
export const sftpFiles: RemoteFiles = {
  list: sftpListDirectory,
  download: (sid, entry, dest, id) =>
    entry.is_directory ? sftpDownloadDir(sid, entry.path, dest) : sftpDownloadFile(sid, entry.path, dest, id),
  upload: (sid, entry, dest, id) =>
    entry.is_directory ? sftpUploadDir(sid, entry.path, dest) : sftpUploadFile(sid, entry.path, dest, id),
  remove: (sid, entry) => sftpDelete(sid, entry.path, entry.is_directory),
  rename: sftpRename,
  mkdir: sftpCreateFolder,
  // The shell channel's end: the connection's, or the shell's alone.
  watchEnd: (sid, ended) =>
    onSshStatus(sid, (status) => {
      if (status === "disconnected") ended();
    }),
  editRefusal: null,
  reconnects: true,
};

/** FTP: the back end copies single files with no progress, and nothing is edited in place. */
export const ftpFiles: RemoteFiles = {
  list: ftpListDirectory,
  download: (sid, entry, dest) => ftpDownloadFile(sid, entry.path, dest),
  upload: (sid, entry, dest) => ftpUploadFile(sid, entry.path, dest),
  remove: (sid, entry) => (entry.is_directory ? ftpDeleteDirectory(sid, entry.path) : ftpDeleteFile(sid, entry.path)),
  rename: ftpRename,
  mkdir: ftpCreateDirectory,
  // An FTP session has no channel whose end is announced; a failed command tells instead.
  watchEnd: () => Promise.resolve(() => undefined),
  editRefusal: {
    editor: {
      log: "File editing is not supported for FTP. Please download the file to edit it locally.",
      toast: "FTP does not support remote file editing. Download the file to edit it.",
    },
    external: {
      log: "External editor is not supported for FTP. Please download the file to edit it locally.",
      toast: "FTP does not support external editor. Download the file to edit it.",
    },
  },
  reconnects: false,
};

export const remoteFilesFor = (protocol: string | undefined): RemoteFiles => (isFtpProtocol(protocol) ? ftpFiles : sftpFiles);
