import { ConfirmDialog } from "../components/ConfirmDialog";
import { useAppStore } from "../store/appStore";
import type { VaultWorkspace } from "../store/vaultSlice";

/** Asks before closing an open project; refuses while a tab holds unsaved changes. */
export function CloseVaultWorkspaceDialog({ workspace, onClose }: { workspace: VaultWorkspace; onClose: () => void }) {
  const count = workspace.tabs.length;
  const close = () => {
    const store = useAppStore.getState();
    const current = store.vaultWorkspaces.find((w) => w.id === workspace.id);
    if (!current) return;
    const unsaved = current.tabs.filter((t) => t.isModified).length;
    if (unsaved > 0) {
      store.addToast("warning", `You have ${unsaved} unsaved change(s)`);
      return;
    }
    store.closeVaultWorkspace(current.id);
    store.addLog("info", `Closed workspace: ${current.projectName}`);
  };
  return (
    <ConfirmDialog
      title="Close Workspace?"
      message={
        <>
          <p>Are you sure you want to close the workspace "{workspace.projectName}"?</p>
          <p className="hint">
            This will close {count} open tab{count > 1 ? "s" : ""}
          </p>
        </>
      }
      confirmText="Close Workspace"
      onConfirm={close}
      onCancel={onClose}
    />
  );
}
