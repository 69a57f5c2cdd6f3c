import { Download, ExternalLink, FilePen, FolderPlus, Pencil, Trash2, Upload } from "lucide-react";
import { useState } from "react";
import type { FileEntry } from "../api/types";
import { ContextMenu } from "../components/ContextMenu";

interface Props {
  remote: boolean;
  chosen: FileEntry[];
  /** The one chosen entry, which the edit options act on. */
  single: FileEntry | null;
  /** How many entries a running delete removes; 0 when none runs. */
  deleting: number;
  onTransfer: () => void;
  onNewFolder: () => void;
  onRename: (entry: FileEntry) => void;
  onOpenBuiltIn: (entry: FileEntry) => void;
  onOpenExternal: (entry: FileEntry) => void;
  onDelete: () => void;
}

/** The buttons under a pane's path: transfer, new folder, the edit options of one entry, delete. */
export function PaneToolbar({ remote, chosen, single, deleting, onTransfer, onNewFolder, onRename, onOpenBuiltIn, onOpenExternal, onDelete }: Props) {
  const [editMenu, setEditMenu] = useState<{ x: number; y: number } | null>(null);
  const singleFile = single && !single.is_directory ? single : null;
  return (
    <div className="fm-toolbar">
      <button className="btn btn-primary fm-tool" disabled={chosen.length === 0} onClick={onTransfer}>
        {remote ? <Download size={14} /> : <Upload size={14} />}
        {remote ? `Download ${chosen.length} file(s)` : `Upload ${chosen.length} file(s)`}
      </button>
      <button className="btn btn-secondary fm-tool" onClick={onNewFolder}>
        <FolderPlus size={14} />
        New Folder
      </button>
      {single && (
        <div className="fm-edit">
          <button
            className="btn btn-secondary fm-tool"
            aria-haspopup="menu"
            aria-expanded={editMenu !== null}
            title="Edit options"
            aria-label="Edit options"
            // The open menu closes itself on a press outside; this press toggles it instead.
            onMouseDown={(e) => editMenu && e.stopPropagation()}
            onClick={(e) => {
              const r = e.currentTarget.getBoundingClientRect();
              setEditMenu((open) => (open ? null : { x: r.left, y: r.bottom + 4 }));
            }}
          >
            <FilePen size={14} />
          </button>
          {editMenu && (
            <ContextMenu
              x={editMenu.x}
              y={editMenu.y}
              label="Edit options"
              className="fm-context-menu"
              onClose={() => setEditMenu(null)}
              entries={[
                { label: "Rename File", icon: Pencil, onSelect: () => onRename(single) },
                ...(remote && singleFile
                  ? [
                      { label: "Open with Built-in Editor", icon: FilePen, onSelect: () => onOpenBuiltIn(singleFile) },
                      { label: "Open with Configured Editor", icon: ExternalLink, onSelect: () => onOpenExternal(singleFile) },
                    ]
                  : []),
              ]}
            />
          )}
        </div>
      )}
      <button className="btn btn-danger fm-tool" disabled={chosen.length === 0 || deleting > 0} onClick={onDelete}>
        {deleting > 0 ? <span className="spinner fm-tool-spinner" /> : <Trash2 size={14} />}
        {`Delete ${chosen.length} file(s)`}
      </button>
    </div>
  );
}
