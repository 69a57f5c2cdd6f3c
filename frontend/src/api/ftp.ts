import { invoke } from "./bridge";
import type { FtpFile } from "./types";

// FTP sessions live under an id the front end chooses. Transfers move bytes
// between the server and the local disk in the back end, with no progress events.
export const ftpConnect = (sessionId: string, serverId: string): Promise<null> =>
  invoke("ftp_connect", { sessionId, serverId });
export const ftpDisconnect = (sessionId: string): Promise<null> => invoke("ftp_disconnect", { sessionId });
export const ftpListDirectory = (sessionId: string, path: string): Promise<FtpFile[]> =>
  invoke("ftp_list_directory", { sessionId, path });
/** Writes the remote file to `localPath`, replacing what was there only once the whole file has arrived. */
export const ftpDownloadFile = (sessionId: string, remotePath: string, localPath: string): Promise<Uint8Array | null> =>
  invoke("ftp_download_file", { sessionId, remotePath, localPath });
/** Stores the local file at `localPath`; no bytes pass through the page (`content` is the in-memory form). */
export const ftpUploadFile = (sessionId: string, localPath: string, remotePath: string): Promise<null> =>
  invoke("ftp_upload_file", { sessionId, remotePath, content: null, localPath });
export const ftpDeleteFile = (sessionId: string, path: string): Promise<null> =>
  invoke("ftp_delete_file", { sessionId, path });
export const ftpDeleteDirectory = (sessionId: string, path: string): Promise<null> =>
  invoke("ftp_delete_directory", { sessionId, path });
export const ftpCreateDirectory = (sessionId: string, path: string): Promise<null> =>
  invoke("ftp_create_directory", { sessionId, path });
export const ftpRename = (sessionId: string, from: string, to: string): Promise<null> =>
  invoke("ftp_rename", { sessionId, from, to });
