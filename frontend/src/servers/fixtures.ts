// Small server and folder records for the tests of this folder.
import type { Folder, Server } from "../api/types";

export const folder = (id: string, name: string, parentId: string | null = null): Folder => ({
  id,
  name,
  parentId,
  createdAt: "2024-01-01 00:00:00",
  updatedAt: "2024-01-01 00:00:00",
});

export const server = (id: string, name: string, folderId: string | null = null, extra: Partial<Server> = {}): Server => ({
  id,
  name,
  host: `${id}.example.com`,
  port: 22,
  username: "deploy",
  authType: "password",
  protocol: "ssh",
  usePassiveMode: null,
  folderId,
  createdAt: "2024-01-01 00:00:00",
  updatedAt: "2024-01-01 00:00:00",
  ...extra,
});

/**
 * Backups > Offsite > prod-db, a sibling Web > Web Old, and two servers at the top.
 * In store order (by name), as the back end lists them.
 */
export const treeFolders = [
  folder("backups", "Backups"),
  folder("offsite", "Offsite", "backups"),
  folder("web", "Web"),
  folder("web-old", "Web Old", "web"),
];
export const treeServers = [
  server("api", "api", "web"),
  server("bastion", "bastion"),
  server("prod-db", "prod-db", "offsite"),
  server("staging", "staging", null, { host: "10.0.0.5", username: "produser" }),
];
