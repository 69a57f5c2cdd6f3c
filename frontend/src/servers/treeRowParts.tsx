import { MoreVertical } from "lucide-react";
import type { KeyboardEvent, MouseEvent as ReactMouseEvent } from "react";
import { RenameInput } from "./RenameInput";

/** What a folder row and a server row both take from the tree. */
export interface RowCallbacks {
  /** Opens the row's context menu at the pointer. */
  onMenu: (e: ReactMouseEvent) => void;
  onRename: (name: string) => void;
  onRenameCancel: () => void;
}

/** Enter and Space on the row itself (not a field in it) do what a click does, unless it is being renamed. */
export function activateKeys(editing: boolean, act: () => void) {
  return (e: KeyboardEvent) => {
    if (editing || e.target !== e.currentTarget) return;
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      act();
    }
  };
}

/** The row's name, or the field that renames it. */
export function RowName({ name, editing, onRename, onRenameCancel }: { name: string; editing: boolean } & Omit<RowCallbacks, "onMenu">) {
  return editing ? <RenameInput initial={name} onCommit={onRename} onCancel={onRenameCancel} /> : <span className="tree-name">{name}</span>;
}

/** The button at the row's end that opens its context menu. */
export function RowMenuButton({ name, onMenu }: { name: string; onMenu: RowCallbacks["onMenu"] }) {
  return (
    <button type="button" className="tree-menu-btn" aria-label={`Actions for ${name}`} title="More actions" onClick={onMenu}>
      <MoreVertical size={14} />
    </button>
  );
}
