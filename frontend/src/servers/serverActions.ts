// What the server tree does to saved servers and folders: each action calls the
// back end, mirrors its answer in the store and tells the user in a toast.

import { errorText } from "../api/bridge";
import {
  createFolder,
  createServer,
  deleteFolder,
  deleteServer,
  moveFolder,
  moveServerToFolder,
  renameFolder,
  updateServer,
} from "../api/servers";
import type { Folder, Server } from "../api/types";
import { useAppStore } from "../store/appStore";
import { serverInputOf } from "./serverFormModel";
import { type DragItem, folderDeleteBlock } from "./treeModel";

/** A row of the tree with its record. */
export type TreeTarget = { kind: "folder"; folder: Folder } | { kind: "server"; server: Server };

/** The row `target` is, by kind and id. */
export const itemOf = (target: TreeTarget): DragItem =>
  target.kind === "folder" ? { kind: "folder", id: target.folder.id } : { kind: "server", id: target.server.id };

const store = () => useAppStore.getState();
const toast = (type: "success" | "error", message: string) => store().addToast(type, message);

/** A "New Folder" inside `parent`, which opens; answers the new folder, or null after a failure. */
export async function createSubfolder(parent: Folder): Promise<Folder | null> {
  try {
    const folder = await createFolder("New Folder", parent.id);
    const s = store();
    s.addFolder(folder);
    s.setFolderExpanded(parent.id, true);
    toast("success", "Subfolder created");
    return folder;
  } catch (e) {
    toast("error", `Failed to create subfolder: ${errorText(e)}`);
    return null;
  }
}

/** Renames a server or a folder; a blank name changes nothing. */
export async function renameItem(item: DragItem, value: string): Promise<void> {
  const name = value.trim();
  if (!name) return;
  try {
    if (item.kind === "server") {
      const server = store().servers.find((s) => s.id === item.id);
      if (!server) return;
      await updateServer(server.id, serverInputOf(server, { name }));
      store().updateServer(server.id, { name });
      toast("success", "Server renamed successfully");
    } else {
      await renameFolder(item.id, name);
      store().updateFolder(item.id, { name });
      toast("success", "Folder renamed successfully");
    }
  } catch (e) {
    toast("error", `Failed to rename: ${errorText(e)}`);
  }
}

/** A copy named "<name> (Copy)" beside the original. */
export async function duplicateItem(target: TreeTarget): Promise<void> {
  try {
    if (target.kind === "server") {
      const { server } = target;
      // Built from the listed record, which has no secrets: the copy starts without them.
      const copy = await createServer(serverInputOf(server, { name: `${server.name} (Copy)` }));
      store().addServer(copy);
      toast("success", `Server "${server.name}" duplicated successfully`);
    } else {
      const { folder } = target;
      const copy = await createFolder(`${folder.name} (Copy)`, folder.parentId);
      store().addFolder(copy);
      toast("success", `Folder "${folder.name}" duplicated successfully`);
    }
  } catch (e) {
    toast("error", `Failed to duplicate: ${errorText(e)}`);
  }
}

/** Deletes a server, or a folder that holds nothing (refused without a call otherwise). */
export async function deleteItem(target: TreeTarget): Promise<void> {
  try {
    if (target.kind === "server") {
      const { server } = target;
      await deleteServer(server.id);
      store().removeServer(server.id);
      toast("success", `Server "${server.name}" deleted successfully`);
    } else {
      const { folder } = target;
      const s = store();
      const blocked = folderDeleteBlock(folder, s.folders, s.servers);
      if (blocked) {
        toast("error", blocked);
        return;
      }
      await deleteFolder(folder.id);
      store().removeFolder(folder.id);
      toast("success", `Folder "${folder.name}" deleted successfully`);
    }
  } catch (e) {
    toast("error", `Failed to delete: ${errorText(e)}`);
  }
}

/** Moves a server or a folder into `folderId`, or to the root when it is null. */
export async function moveItem(item: DragItem, folderId: string | null): Promise<void> {
  try {
    if (item.kind === "server") {
      await moveServerToFolder(item.id, folderId);
      store().updateServer(item.id, { folderId });
      toast("success", folderId ? "Server moved successfully" : "Server moved to root");
    } else {
      await moveFolder(item.id, folderId);
      store().updateFolder(item.id, { parentId: folderId });
      toast("success", folderId ? "Folder moved successfully" : "Folder moved to root");
    }
  } catch (e) {
    toast("error", `Failed to move: ${errorText(e)}`);
  }
}
