import { invoke } from "./bridge";
import type { Folder, Server, ServerCredentials, ServerInput } from "./types";

// Servers
export const listServers = (): Promise<Server[]> => invoke("list_servers");
export const getServer = (id: string): Promise<Server> => invoke("get_server", { id });
export const createServer = (server: ServerInput): Promise<Server> => invoke("create_server", { server });
export const updateServer = (id: string, server: ServerInput): Promise<Server> =>
  invoke("update_server", { id, server });
export const deleteServer = (id: string): Promise<null> => invoke("delete_server", { id });
export const getServerCredentials = (serverId: string): Promise<ServerCredentials> =>
  invoke("get_server_credentials", { serverId });

// Folders; a null parent or folder means the top level.
export const listFolders = (): Promise<Folder[]> => invoke("list_folders");
export const createFolder = (name: string, parentId: string | null): Promise<Folder> =>
  invoke("create_folder", { name, parentId });
export const renameFolder = (id: string, newName: string): Promise<null> =>
  invoke("rename_folder", { id, newName });
export const moveFolder = (id: string, newParentId: string | null): Promise<null> =>
  invoke("move_folder", { id, newParentId });
/** The folder's servers go to `moveServersTo`, or when null to the folder's own parent. */
export const deleteFolder = (id: string, moveServersTo: string | null = null): Promise<null> =>
  invoke("delete_folder", { id, moveServersTo });
export const moveServerToFolder = (serverId: string, folderId: string | null): Promise<null> =>
  invoke("move_server_to_folder", { serverId, folderId });

// Backups
/** Writes a dated backup folder and answers its path. */
export const exportFullBackup = (): Promise<string> => invoke("export_full_backup");
export const importFullBackup = (folderPath: string): Promise<string> =>
  invoke("import_full_backup", { folderPath });
