import { ExternalLink, FilePen } from "lucide-react";
import type { FileEntry } from "../api/types";
import { ContextMenu } from "../components/ContextMenu";

/** Where a remote file's row was right-clicked. */
export type RowMenuAt = { x: number; y: number; entry: FileEntry };

interface Props {
  at: RowMenuAt;
  onClose: () => void;
  onOpenBuiltIn: (entry: FileEntry) => void;
  onOpenExternal: (entry: FileEntry) => void;
}

/** A remote file's context menu: the two ways to open it, with their shortcuts. */
export function RowMenu({ at, onClose, onOpenBuiltIn, onOpenExternal }: Props) {
  return (
    <ContextMenu
      x={at.x}
      y={at.y}
      label={at.entry.name}
      className="fm-context-menu"
      onClose={onClose}
      entries={[
        { label: "Open with Built-in Editor", hint: "Ctrl+Shift+E", icon: FilePen, onSelect: () => onOpenBuiltIn(at.entry) },
        { label: "Open with Configured Editor", hint: "Ctrl+E", icon: ExternalLink, onSelect: () => onOpenExternal(at.entry) },
      ]}
    />
  );
}
