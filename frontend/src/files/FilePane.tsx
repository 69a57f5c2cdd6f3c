import { ArrowDownUp } from "lucide-react";
import { type KeyboardEvent, useRef, useState } from "react";
import type { FileEntry } from "../api/types";
import { useShortcut } from "../components/keymap";
import { FileList } from "./FileList";
import { PaneBody } from "./PaneBody";
import { PaneHeader } from "./PaneHeader";
import { type Prompt, PanePrompts } from "./PanePrompts";
import { PaneToolbar } from "./PaneToolbar";
import { PathBar } from "./PathBar";
import { type RowMenuAt, RowMenu } from "./RowMenu";
import { useColumnForm } from "./useColumnForm";
import { type SortOrder, sortLabels } from "./model";
import type { FileManager, Side } from "./useFileManager";
import { type DraggedRow, usePaneDrop } from "./usePaneDrop";
import { usePaneFocus } from "./usePaneFocus";
import { usePaneSelection } from "./usePaneSelection";

interface Props {
  side: Side;
  fm: FileManager;
  path: string;
  files: FileEntry[];
  /** The row being dragged, shared by both panes of a tab. */
  dragged: DraggedRow;
  setDragged: (d: DraggedRow) => void;
}

/** One side of the file manager: its header, path bar, sort, rows, toolbar and dialogs. */
export function FilePane({ side, fm, path, files, dragged, setDragged }: Props) {
  const remote = side === "remote";
  const [prompt, setPrompt] = useState<Prompt | null>(null);
  const [deleting, setDeleting] = useState(0);
  const [menu, setMenu] = useState<RowMenuAt | null>(null);
  const ref = useRef<HTMLElement>(null);
  const form = useColumnForm(ref);

  const { loading, listed, failure } = fm.sides[side];
  const selection = usePaneSelection(path, files, failure);
  const { sorted, chosen, single } = selection;
  const singleFile = single && !single.is_directory ? single : null;
  const drop = usePaneDrop(side, ref, dragged, setDragged, (from, entries) => void fm.transfer(from, entries));
  const focus = usePaneFocus(ref, deleting === 0 && sorted.length > 0);

  const navigate = (target: string) => void fm.navigate(side, target);
  const transferSelection = () => {
    selection.clear();
    void fm.transfer(side, chosen);
  };
  const openBuiltIn = (entry: FileEntry) => void fm.openInEditor(entry);
  const openExternal = (entry: FileEntry) => void fm.openExternally(entry);
  const remove = (entries: FileEntry[]) => {
    setDeleting(entries.length);
    void fm.remove(side, entries).finally(() => {
      setDeleting(0);
      selection.clear();
    });
  };

  const shortcutsOn = focus.focused && !prompt;
  useShortcut(
    "openInEditor",
    () => {
      if (!remote || !singleFile) return false;
      openBuiltIn(singleFile);
    },
    shortcutsOn,
  );
  useShortcut(
    "openInExternalEditor",
    () => {
      if (!remote || !singleFile) return false;
      openExternal(singleFile);
    },
    shortcutsOn,
  );

  // Up and Down select the row above or below (the first or last when none is chosen);
  // Enter on the one selected row does what a double click does: a folder opens.
  const onListKey = (e: KeyboardEvent) => {
    if (e.ctrlKey || e.metaKey || e.altKey || sorted.length === 0) return;
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      selection.move(e.key === "ArrowDown" ? 1 : -1);
    } else if (e.key === "Enter" && single?.is_directory) {
      e.preventDefault();
      navigate(single.path);
    }
  };

  return (
    <section
      ref={ref}
      className={`fm-pane${drop.over ? " drop-target" : ""}`}
      data-columns={form}
      aria-label={remote ? "Remote files" : "Local files"}
      tabIndex={-1}
      onFocus={focus.onFocus}
      onBlur={focus.onBlur}
      {...drop.handlers}
    >
      <PaneHeader
        remote={remote}
        path={path}
        chosen={chosen.length}
        allSelected={selection.allSelected}
        onToggleAll={selection.toggleAll}
        loading={loading}
        onRefresh={() => void fm.refresh(side)}
        onHome={remote && fm.home ? () => navigate(fm.home!) : null}
      />

      <div className="fm-pathrow">
        <PathBar path={path} onNavigate={navigate} />
        <label className="fm-sort" title="Sort files">
          <ArrowDownUp size={13} />
          <select aria-label="Sort files" value={selection.order} onChange={(e) => selection.setOrder(e.target.value as SortOrder)}>
            {(Object.keys(sortLabels) as SortOrder[]).map((o) => (
              <option key={o} value={o}>
                {sortLabels[o]}
              </option>
            ))}
          </select>
        </label>
      </div>

      <PaneToolbar
        remote={remote}
        chosen={chosen}
        single={single}
        deleting={deleting}
        onTransfer={transferSelection}
        onNewFolder={() => setPrompt({ kind: "folder" })}
        onRename={(entry) => setPrompt({ kind: "rename", entry })}
        onOpenBuiltIn={openBuiltIn}
        onOpenExternal={openExternal}
        onDelete={() => setPrompt({ kind: "delete", entries: chosen })}
      />

      <div className="fm-columns" aria-hidden>
        <span />
        <span>Name</span>
        {form !== "name" && <span>Size</span>}
        {form !== "name" && form !== "size" && <span>Modified</span>}
      </div>

      <PaneBody
        remote={remote}
        deleting={deleting}
        failure={failure}
        loading={loading}
        listed={listed}
        empty={sorted.length === 0}
        onRetry={() => void fm.retry(side)}
        dropping={drop.over}
      >
        <FileList
          entries={sorted}
          folder={path}
          selected={selection.selected}
          cursor={selection.cursorIndex}
          form={form}
          onKeyDown={onListKey}
          onRowClick={(entry, e) => (e.ctrlKey || e.metaKey ? selection.toggle(entry) : selection.pick(entry))}
          onToggle={selection.toggle}
          onOpen={(entry) => entry.is_directory && navigate(entry.path)}
          onContextMenu={(entry, e) => {
            if (entry.is_directory || !remote) return;
            e.preventDefault();
            setMenu({ x: e.clientX, y: e.clientY, entry });
          }}
          onDragStart={drop.startDrag}
        />
      </PaneBody>

      {menu && <RowMenu at={menu} onClose={() => setMenu(null)} onOpenBuiltIn={openBuiltIn} onOpenExternal={openExternal} />}

      <PanePrompts
        prompt={prompt}
        remote={remote}
        onClose={() => setPrompt(null)}
        onCreateFolder={(name) => void fm.createFolder(side, name)}
        onRename={(entry, name) => void fm.rename(side, entry, name)}
        onDelete={remove}
      />
    </section>
  );
}
