import { Copy, FolderPlus, Info, Pencil, Plus, Settings, Trash2 } from "lucide-react";
import type { Folder, Server } from "../api/types";
import type { MenuEntry } from "../components/ContextMenu";
import { deleteItem, duplicateItem, type TreeTarget } from "./serverActions";

/** What the tree does for its context menu's entries beyond the stored actions. */
export interface TreeMenuActions {
  rename: (target: TreeTarget) => void;
  newSubfolder: (parent: Folder) => void;
  newServer: () => void;
  showInfo: (server: Server) => void;
  editServer: (server: Server) => void;
}

/** The context menu of a folder or server row. */
export function treeMenuEntries(target: TreeTarget, actions: TreeMenuActions): MenuEntry[] {
  const common: MenuEntry[] = [
    { label: "Rename", icon: Pencil, onSelect: () => actions.rename(target) },
    { label: "Duplicate", icon: Copy, onSelect: () => void duplicateItem(target) },
    { label: "Delete", icon: Trash2, danger: true, onSelect: () => void deleteItem(target) },
  ];
  if (target.kind === "folder") {
    return [
      { label: "New Subfolder", icon: FolderPlus, onSelect: () => actions.newSubfolder(target.folder) },
      { label: "New Server", icon: Plus, onSelect: actions.newServer },
      ...common,
    ];
  }
  return [
    { label: "Server Info", icon: Info, onSelect: () => actions.showInfo(target.server) },
    { label: "Edit Server", icon: Settings, onSelect: () => actions.editServer(target.server) },
    ...common,
  ];
}
