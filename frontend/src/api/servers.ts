import { invoke } from "./bridge";
import type { Folder, ImportResult, Server, ServerCredentials, ServerInput, ServersBackup } from "./types";

// Servers
export const listServers = () => invoke<Server[]>("list_servers");
export const getServer = (id: string) => invoke<Server>("get_server", { id });
export const createServer = (server: ServerInput) => invoke<Server>("create_server", { server });
export const updateServer = (id: string, server: ServerInput) =>
  invoke<Server>("update_server", { id, server });
export const deleteServer = (id: string) => invoke<void>("delete_server", { id });
export const getServerCredentials = (serverId: string) =>
  invoke<ServerCredentials>("get_server_credentials", { serverId });

// Folders; a null parent or folder means the top level.
export const listFolders = () => invoke<Folder[]>("list_folders");
export const getFolder = (id: string) => invoke<Folder>("get_folder", { id });
export const createFolder = (name: string, parentId: string | null) =>
  invoke<Folder>("create_folder", { name, parentId });
export const renameFolder = (id: string, newName: string) =>
  invoke<void>("rename_folder", { id, newName });
export const moveFolder = (id: string, newParentId: string | null) =>
  invoke<void>("move_folder", { id, newParentId });
/** The folder's servers go to `moveServersTo`, or when null to the folder's own parent. */
export const deleteFolder = (id: string, moveServersTo: string | null = null) =>
  invoke<void>("delete_folder", { id, moveServersTo });
export const moveServerToFolder = (serverId: string, folderId: string | null) =>
  invoke<void>("move_server_to_folder", { serverId, folderId });
/** Ids of the folder's servers; a null folder asks for those at the top level. */
export const getServersInFolder = (folderId: string | null, recursive: boolean) =>
  invoke<string[]>("get_servers_in_folder", { folderId, recursive });

// Server lists as JSON text, without secrets
export const exportServers = (serverIds: string[]) => invoke<string>("export_servers", { serverIds });
export const importServers = (jsonData: string, targetFolderId: string | null) =>
  invoke<Server[]>("import_servers", { jsonData, targetFolderId });

// Backups
/** Writes a dated backup folder and answers its path. */
export const exportFullBackup = () => invoke<string>("export_full_backup");
export const importFullBackup = (folderPath: string) => invoke<string>("import_full_backup", { folderPath });
export const exportServersBackup = () => invoke<ServersBackup>("export_servers_backup");
export const importServersBackup = (backupData: ServersBackup) =>
  invoke<ImportResult>("import_servers_backup", { backupData });
