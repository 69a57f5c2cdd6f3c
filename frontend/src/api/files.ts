import { invoke } from "./bridge";
import type { FileEntry } from "./types";

// SFTP on an open SSH session
export const sftpListDirectory = (sessionId: string, path: string): Promise<FileEntry[]> =>
  invoke("sftp_list_directory", { sessionId, path });
/** Sends transfer-progress and transfer-complete under `transferId` before it resolves. */
export const sftpDownloadFile = (
  sessionId: string,
  remotePath: string,
  localPath: string,
  transferId: string,
): Promise<null> =>
  invoke("sftp_download_file", { sessionId, remotePath, localPath, transferId });
/** Sends transfer-progress and transfer-complete under `transferId` before it resolves. */
export const sftpUploadFile = (
  sessionId: string,
  localPath: string,
  remotePath: string,
  transferId: string,
): Promise<null> =>
  invoke("sftp_upload_file", { sessionId, localPath, remotePath, transferId });
export const sftpDownloadDir = (sessionId: string, remoteDir: string, localDir: string): Promise<null> =>
  invoke("sftp_download_dir", { sessionId, remoteDir, localDir });
export const sftpUploadDir = (sessionId: string, localDir: string, remoteDir: string): Promise<null> =>
  invoke("sftp_upload_dir", { sessionId, localDir, remoteDir });
export const sftpCreateFolder = (sessionId: string, path: string): Promise<null> =>
  invoke("sftp_create_folder", { sessionId, path });
export const sftpDelete = (sessionId: string, path: string, isDirectory: boolean): Promise<null> =>
  invoke("sftp_delete", { sessionId, path, isDirectory });
export const sftpRename = (sessionId: string, oldPath: string, newPath: string): Promise<null> =>
  invoke("sftp_rename", { sessionId, oldPath, newPath });
export const readRemoteFile = (sessionId: string, path: string): Promise<string> =>
  invoke("read_remote_file", { sessionId, path });
export const writeRemoteFile = (sessionId: string, path: string, content: string): Promise<null> =>
  invoke("write_remote_file", { sessionId, path, content });

// The local disk
export const getHomeDirectory = (): Promise<string> => invoke("get_home_directory");
export const getLocalDirectory = (path: string): Promise<FileEntry[]> => invoke("get_local_directory", { path });
export const deleteLocalFiles = (paths: string[]): Promise<null> => invoke("delete_local_files", { paths });
export const createLocalFolder = (path: string): Promise<null> => invoke("create_local_folder", { path });
export const renameLocalFile = (oldPath: string, newPath: string): Promise<null> =>
  invoke("rename_local_file", { oldPath, newPath });
