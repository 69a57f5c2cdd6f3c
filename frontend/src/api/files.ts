import { invoke } from "./bridge";
import type { ByteList, FileEntry } from "./types";

// SFTP on an open SSH session
export const sftpListDirectory = (sessionId: string, path: string) =>
  invoke<FileEntry[]>("sftp_list_directory", { sessionId, path });
/** Sends transfer-progress and transfer-complete under `transferId` before it resolves. */
export const sftpDownloadFile = (
  sessionId: string,
  remotePath: string,
  localPath: string,
  transferId: string,
) =>
  invoke<void>("sftp_download_file", { sessionId, remotePath, localPath, transferId });
/** Sends transfer-progress and transfer-complete under `transferId` before it resolves. */
export const sftpUploadFile = (
  sessionId: string,
  localPath: string,
  remotePath: string,
  transferId: string,
) =>
  invoke<void>("sftp_upload_file", { sessionId, localPath, remotePath, transferId });
export const sftpDownloadDir = (sessionId: string, remoteDir: string, localDir: string) =>
  invoke<void>("sftp_download_dir", { sessionId, remoteDir, localDir });
export const sftpUploadDir = (sessionId: string, localDir: string, remoteDir: string) =>
  invoke<void>("sftp_upload_dir", { sessionId, localDir, remoteDir });
export const sftpCreateFolder = (sessionId: string, path: string) =>
  invoke<void>("sftp_create_folder", { sessionId, path });
export const sftpDelete = (sessionId: string, path: string, isDirectory: boolean) =>
  invoke<void>("sftp_delete", { sessionId, path, isDirectory });
export const sftpRename = (sessionId: string, oldPath: string, newPath: string) =>
  invoke<void>("sftp_rename", { sessionId, oldPath, newPath });
export const readRemoteFile = (sessionId: string, path: string) =>
  invoke<string>("read_remote_file", { sessionId, path });
export const writeRemoteFile = (sessionId: string, path: string, content: string) =>
  invoke<void>("write_remote_file", { sessionId, path, content });

// The local disk
export const getHomeDirectory = () => invoke<string>("get_home_directory");
export const getLocalDirectory = (path: string) => invoke<FileEntry[]>("get_local_directory", { path });
export const readLocalFileBytes = (path: string) => invoke<ByteList>("read_local_file_bytes", { path });
/** Text is written as UTF-8; bytes are written as they are. */
export const writeLocalFile = (path: string, content: string | Uint8Array | number[]) =>
  invoke<void>("write_local_file", { path, content: typeof content === "string" ? content : Array.from(content) });
export const deleteLocalFile = (path: string) => invoke<void>("delete_local_file", { path });
export const deleteLocalFiles = (paths: string[]) => invoke<void>("delete_local_files", { paths });
export const createLocalFolder = (path: string) => invoke<void>("create_local_folder", { path });
export const renameLocalFile = (oldPath: string, newPath: string) =>
  invoke<void>("rename_local_file", { oldPath, newPath });
