import { FolderPlus, Pencil } from "lucide-react";
import type { FileEntry } from "../api/types";
import { DeleteDialog, NameDialog } from "./dialogs";

/** The dialog a pane has open: a folder to name, an entry to rename, entries to delete. */
export type Prompt = { kind: "folder" } | { kind: "rename"; entry: FileEntry } | { kind: "delete"; entries: FileEntry[] };

interface Props {
  prompt: Prompt | null;
  remote: boolean;
  onClose: () => void;
  onCreateFolder: (name: string) => void;
  onRename: (entry: FileEntry, name: string) => void;
  onDelete: (entries: FileEntry[]) => void;
}

/** The open dialog of a pane; each closes itself before its action runs. */
export function PanePrompts({ prompt, remote, onClose, onCreateFolder, onRename, onDelete }: Props) {
  if (prompt?.kind === "folder") {
    return (
      <NameDialog
        key="folder"
        title="Create New Folder"
        icon={<FolderPlus size={20} />}
        message={`Enter folder name for ${remote ? "remote" : "local"} directory:`}
        placeholder="folder-name"
        initial=""
        onCancel={onClose}
        onConfirm={(name) => {
          onClose();
          onCreateFolder(name);
        }}
      />
    );
  }
  if (prompt?.kind === "rename") {
    return (
      <NameDialog
        key="rename"
        title="Rename File"
        icon={<Pencil size={20} />}
        message="Enter new name:"
        placeholder="new-name"
        initial={prompt.entry.name}
        onCancel={onClose}
        onConfirm={(name) => {
          onClose();
          onRename(prompt.entry, name);
        }}
      />
    );
  }
  if (prompt?.kind === "delete") {
    return (
      <DeleteDialog
        names={prompt.entries.map((e) => e.name)}
        onCancel={onClose}
        onConfirm={() => {
          onClose();
          onDelete(prompt.entries);
        }}
      />
    );
  }
  return null;
}
