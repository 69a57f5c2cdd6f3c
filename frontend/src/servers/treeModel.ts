// The sidebar's folder and server tree as plain data: which rows show, in which
// order and depth, and the checks behind drag and drop and deletion.
import type { Folder, Server } from "../api/types";

export type DragKind = "server" | "folder";
export interface DragItem {
  kind: DragKind;
  id: string;
}

export type TreeRow =
  | { kind: "folder"; folder: Folder; depth: number; hasChildren: boolean; expanded: boolean }
  | { kind: "server"; server: Server; depth: number };

export const folderIndent = (depth: number) => 8 + 12 * depth;
export const serverIndent = (depth: number) => 24 + 12 * depth;

/** A search is active once the query holds more than blanks. */
export const isSearching = (query: string) => query.trim() !== "";

/** Name, host or username contains the query as typed, ignoring case. */
export function serverMatches(server: Server, query: string): boolean {
  const q = query.toLowerCase();
  return [server.name, server.host, server.username].some((text) => (text ?? "").toLowerCase().includes(q));
}

/**
 * Parent lookups that treat a parent the lists do not hold as the top level,
 * so a record left behind by a stale list still shows somewhere.
 */
function parents(folders: Folder[]) {
  const byId = new Map(folders.map((f) => [f.id, f]));
  const folderParent = (f: Folder) => (f.parentId && f.parentId !== f.id && byId.has(f.parentId) ? f.parentId : null);
  const serverParent = (s: Server) => (s.folderId && byId.has(s.folderId) ? s.folderId : null);
  return { byId, folderParent, serverParent };
}

/**
 * The rows to draw, depth first: under each folder its shown subfolders, then
 * its shown servers, each in store order. While searching, a folder shows when
 * its name matches, when a matching server sits in it or anywhere below it, or
 * when a shown folder sits below it (so it can be reached), and every shown
 * folder is drawn expanded.
 */
export function buildTreeRows(folders: Folder[], servers: Server[], expanded: ReadonlySet<string>, query: string): TreeRow[] {
  const { byId, folderParent, serverParent } = parents(folders);
  const searching = isSearching(query);
  const shownServers = searching ? servers.filter((s) => serverMatches(s, query)) : servers;

  let shownFolders: Set<string>;
  if (!searching) {
    shownFolders = new Set(folders.map((f) => f.id));
  } else {
    shownFolders = new Set();
    const showWithAncestors = (id: string | null) => {
      const seen = new Set<string>();
      while (id && !seen.has(id)) {
        seen.add(id);
        shownFolders.add(id);
        const folder = byId.get(id);
        id = folder ? folderParent(folder) : null;
      }
    };
    const q = query.toLowerCase();
    for (const f of folders) if (f.name.toLowerCase().includes(q)) showWithAncestors(f.id);
    for (const s of shownServers) showWithAncestors(serverParent(s));
  }

  const subfolders = new Map<string | null, Folder[]>();
  for (const f of folders) {
    if (!shownFolders.has(f.id)) continue;
    const key = folderParent(f);
    subfolders.set(key, [...(subfolders.get(key) ?? []), f]);
  }
  const serversIn = new Map<string | null, Server[]>();
  for (const s of shownServers) {
    const key = serverParent(s);
    serversIn.set(key, [...(serversIn.get(key) ?? []), s]);
  }

  const rows: TreeRow[] = [];
  const visit = (parentId: string | null, depth: number) => {
    for (const folder of subfolders.get(parentId) ?? []) {
      const hasChildren = (subfolders.get(folder.id)?.length ?? 0) + (serversIn.get(folder.id)?.length ?? 0) > 0;
      const isExpanded = searching || expanded.has(folder.id);
      rows.push({ kind: "folder", folder, depth, hasChildren, expanded: isExpanded });
      if (isExpanded) visit(folder.id, depth + 1);
    }
    for (const server of serversIn.get(parentId) ?? []) rows.push({ kind: "server", server, depth });
  };
  visit(null, 0);
  return rows;
}

/** Whether `targetId` is `folderId` itself or lies anywhere below it, walking up from the target. */
export function isSelfOrDescendant(folders: Folder[], folderId: string, targetId: string): boolean {
  const byId = new Map(folders.map((f) => [f.id, f]));
  const seen = new Set<string>();
  let current: string | null = targetId;
  while (current && !seen.has(current)) {
    if (current === folderId) return true;
    seen.add(current);
    current = byId.get(current)?.parentId ?? null;
  }
  return false;
}

/** A folder may not be dropped onto itself or into its own subtree; servers go anywhere. */
export function canDropOnFolder(folders: Folder[], item: DragItem, targetFolderId: string): boolean {
  return item.kind === "server" || !isSelfOrDescendant(folders, item.id, targetFolderId);
}

/** Why a folder may not be deleted yet, or null when it is empty. */
export function folderDeleteBlock(folder: Folder, folders: Folder[], servers: Server[]): string | null {
  const serverCount = servers.filter((s) => s.folderId === folder.id).length;
  if (serverCount > 0) return `Cannot delete folder "${folder.name}" - it contains ${serverCount} server(s)`;
  const folderCount = folders.filter((f) => f.parentId === folder.id).length;
  if (folderCount > 0) return `Cannot delete folder "${folder.name}" - it contains ${folderCount} subfolder(s)`;
  return null;
}

/** Every folder depth first for the folder picker, indented two blanks per level (kept from collapsing). */
export function folderOptions(folders: Folder[]): { id: string; label: string }[] {
  const { folderParent } = parents(folders);
  const children = new Map<string | null, Folder[]>();
  for (const f of folders) {
    const key = folderParent(f);
    children.set(key, [...(children.get(key) ?? []), f]);
  }
  const out: { id: string; label: string }[] = [];
  const visit = (parentId: string | null, depth: number) => {
    for (const f of children.get(parentId) ?? []) {
      out.push({ id: f.id, label: depth === 0 ? f.name : `${"\u00a0\u00a0".repeat(depth)}└─ ${f.name}` });
      visit(f.id, depth + 1);
    }
  };
  visit(null, 0);
  return out;
}

