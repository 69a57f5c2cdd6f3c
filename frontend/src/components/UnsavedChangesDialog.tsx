import { useState } from "react";
import { errorText } from "../api/bridge";
import { writeRemoteFile } from "../api/files";
import { Modal } from "./Modal";
import { useAppStore } from "../store/appStore";
import type { EditorTab } from "../store/types";
import { closeTab } from "../store/workspaceActions";
import { clearEditorDraft, getEditorDraft } from "../store/editorDrafts";

interface Props {
  workspaceId: string;
  tab: EditorTab & { filePath: string };
  onClose: () => void;
}

/** Closing a modified editor tab from the tab bar: save, discard or keep it. */
export function UnsavedChangesDialog({ workspaceId, tab, onClose }: Props) {
  const [saving, setSaving] = useState(false);
  const draft = getEditorDraft(tab.id);

  const discard = () => {
    clearEditorDraft(tab.id);
    closeTab(workspaceId, tab.id);
    onClose();
  };

  const save = async () => {
    if (draft === undefined) return;
    setSaving(true);
    const { addLog, updateTab } = useAppStore.getState();
    try {
      await writeRemoteFile(tab.sessionId, tab.filePath, draft);
      updateTab(workspaceId, tab.id, { isModified: false });
      addLog("success", `Saved file: ${tab.filePath}`);
      clearEditorDraft(tab.id);
      closeTab(workspaceId, tab.id);
    } catch (e) {
      addLog("error", `Failed to save file: ${errorText(e)}`);
    }
    onClose();
  };

  return (
    <Modal title="Unsaved Changes" onEscape={onClose}>
        <p>
          The file <code className="ws-path">{tab.filePath}</code> has unsaved changes. Do you want to save them
          before closing?
        </p>
        <div className="modal-actions">
          <button className="btn btn-secondary" onClick={onClose} disabled={saving}>
            Cancel
          </button>
          <button className="btn btn-secondary" onClick={discard} disabled={saving}>
            Don't Save
          </button>
          <button className="btn btn-primary" onClick={save} disabled={saving || draft === undefined}>
            Save
          </button>
        </div>
    </Modal>
  );
}
