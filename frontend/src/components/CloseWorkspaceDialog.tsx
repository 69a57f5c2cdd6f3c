import { ConfirmDialog } from "./ConfirmDialog";
import { useAppStore } from "../store/appStore";
import type { EditorTab } from "../store/types";

interface Props {
  workspaceId: string;
  onClose: () => void;
}

/** Asks before closing a workspace; the back-end sessions of its tabs stay open. */
export function CloseWorkspaceDialog({ workspaceId, onClose }: Props) {
  const workspace = useAppStore((s) => s.workspaces.find((w) => w.id === workspaceId));
  if (!workspace) return null;
  const count = workspace.tabs.length;

  const close = () => {
    const store = useAppStore.getState();
    const current = store.workspaces.find((w) => w.id === workspaceId);
    if (!current) return;
    const unsaved = current.tabs.filter((t): t is EditorTab => t.type === "editor" && Boolean(t.isModified));
    if (unsaved.length > 0) {
      const names = unsaved.map((t) => t.filePath ?? t.title).join(", ");
      store.addToast("warning", `You have ${unsaved.length} unsaved file(s): ${names}`);
      return;
    }
    store.removeWorkspace(workspaceId);
    store.addLog("info", `Closed workspace: ${current.serverName}`);
  };

  return (
    <ConfirmDialog
      title="Close Workspace?"
      message={
        <>
          <p>Are you sure you want to close the workspace "{workspace.serverName}"?</p>
          {count > 0 && <p className="hint">{`This will close ${count} open tab${count > 1 ? "s" : ""}.`}</p>}
        </>
      }
      confirmText="Close Workspace"
      cancelText="Cancel"
      variant="danger"
      onConfirm={close}
      onCancel={onClose}
    />
  );
}
