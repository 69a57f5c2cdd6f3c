import { Archive, File, FileCode, FileCog, FileImage, FileText, Folder } from "lucide-react";
import { type DragEvent, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import type { FileEntry } from "../api/types";
import { useWindowedRows } from "../components/useWindowedRows";
import { formatBytes } from "../lib/format";
import { type ColumnForm, dateText, exactSize, sizeText } from "./columns";
import { type FileKind, fileKind } from "./model";

export const ROW_HEIGHT = 30;

const icons: Record<FileKind, ReactNode> = {
  directory: <Folder size={15} className="fm-icon fm-icon-dir" />,
  image: <FileImage size={15} className="fm-icon fm-icon-image" />,
  archive: <Archive size={15} className="fm-icon fm-icon-archive" />,
  code: <FileCode size={15} className="fm-icon fm-icon-code" />,
  config: <FileCog size={15} className="fm-icon fm-icon-config" />,
  text: <FileText size={15} className="fm-icon fm-icon-text" />,
  other: <File size={15} className="fm-icon" />,
};

interface Props {
  entries: FileEntry[];
  /** The folder listed: a new one starts at its top, a refresh of the same one keeps the place. */
  folder: string;
  selected: ReadonlySet<string>;
  /** The row the keys move from (-1: none); kept in view when it changes. */
  cursor: number;
  /** How the sizes and dates fit the pane's width. */
  form: ColumnForm;
  onKeyDown: (e: KeyboardEvent) => void;
  onRowClick: (entry: FileEntry, e: MouseEvent) => void;
  onToggle: (entry: FileEntry) => void;
  onOpen: (entry: FileEntry) => void;
  onContextMenu: (entry: FileEntry, e: MouseEvent) => void;
  onDragStart: (entry: FileEntry, e: DragEvent) => void;
}

/**
 * The rows of a pane. Only the rows in view (and a margin) are in the page,
 * so a folder of tens of thousands of entries scrolls as lightly as a small one.
 */
export function FileList({ entries, folder, selected, cursor, form, onKeyDown, onRowClick, onToggle, onOpen, onContextMenu, onDragStart }: Props) {
  const { ref, onScroll, first, last, total } = useWindowedRows(entries.length, ROW_HEIGHT, { cursor, resetKey: folder });
  const now = new Date();

  return (
    <div
      className="fm-list"
      ref={ref}
      role="grid"
      aria-rowcount={entries.length}
      tabIndex={0}
      onKeyDown={onKeyDown}
      onScroll={onScroll}
    >
      <div className="fm-list-inner" style={{ height: total }}>
        {entries.slice(first, last).map((entry, i) => {
          const isSelected = selected.has(entry.name);
          return (
            <div
              key={entry.name}
              role="row"
              aria-rowindex={first + i + 1}
              aria-selected={isSelected}
              className={`fm-row${isSelected ? " selected" : ""}`}
              style={{ top: (first + i) * ROW_HEIGHT, height: ROW_HEIGHT }}
              draggable
              onClick={(e) => onRowClick(entry, e)}
              onDoubleClick={() => onOpen(entry)}
              onContextMenu={(e) => onContextMenu(entry, e)}
              onDragStart={(e) => onDragStart(entry, e)}
            >
              <input
                type="checkbox"
                className="fm-check"
                aria-label={`Select ${entry.name}`}
                checked={isSelected}
                onClick={(e) => e.stopPropagation()}
                onChange={() => onToggle(entry)}
              />
              {icons[fileKind(entry)]}
              <span className="fm-name" title={nameTitle(entry, form)}>
                {entry.name}
              </span>
              {form !== "name" && (
                <span className="fm-size" title={entry.is_directory ? undefined : exactSize(entry.size)}>
                  {entry.is_directory ? "" : sizeText(entry.size, form)}
                </span>
              )}
              {form !== "name" && form !== "size" && <DateCell modified={entry.modified} form={form} now={now} />}
            </div>
          );
        })}
      </div>
    </div>
  );
}

/** The date in the pane's form, the full one as its tooltip when shortened. */
function DateCell({ modified, form, now }: { modified: string; form: ColumnForm; now: Date }) {
  const text = dateText(modified, form, now);
  return (
    <span className="fm-date" title={text === modified ? undefined : modified}>
      {text}
    </span>
  );
}

/** The name, and what the columns a narrow pane leaves out would show. */
function nameTitle(entry: FileEntry, form: ColumnForm): string {
  if (form !== "name" && form !== "size") return entry.name;
  const size = entry.is_directory || form === "size" ? [] : [formatBytes(entry.size)];
  return [entry.name, ...size, entry.modified].join("\n");
}
