import { invoke } from "./bridge";
import type { ByteList, FtpFile } from "./types";

// FTP sessions live under an id the front end chooses; whole files travel in
// memory as byte lists, with no progress events.
export const ftpConnect = (sessionId: string, serverId: string) =>
  invoke<void>("ftp_connect", { sessionId, serverId });
export const ftpDisconnect = (sessionId: string) => invoke<void>("ftp_disconnect", { sessionId });
export const ftpListDirectory = (sessionId: string, path: string) =>
  invoke<FtpFile[]>("ftp_list_directory", { sessionId, path });
export const ftpDownloadFile = (sessionId: string, remotePath: string) =>
  invoke<ByteList>("ftp_download_file", { sessionId, remotePath });
export const ftpUploadFile = (sessionId: string, remotePath: string, content: Uint8Array | number[]) =>
  invoke<void>("ftp_upload_file", { sessionId, remotePath, content: Array.from(content) });
export const ftpDeleteFile = (sessionId: string, path: string) =>
  invoke<void>("ftp_delete_file", { sessionId, path });
export const ftpDeleteDirectory = (sessionId: string, path: string) =>
  invoke<void>("ftp_delete_directory", { sessionId, path });
export const ftpCreateDirectory = (sessionId: string, path: string) =>
  invoke<void>("ftp_create_directory", { sessionId, path });
export const ftpRename = (sessionId: string, from: string, to: string) =>
  invoke<void>("ftp_rename", { sessionId, from, to });
