import { errorText } from "../api/bridge";
import { getEditorPreferences, getExternalFile, syncExternalFile } from "../api/externalEditor";
import type { ExternalFileChangedPayload } from "../api/types";
import { useAppStore } from "../store/appStore";
import { baseName } from "./editorModel";

const quoted = (name: string) => `"${name}"`;

/**
 * Uploads the external editor's copy of a file, logging each step.
 * Resolves to null on success, else to the error text.
 */
export async function uploadExternalFile(fileId: string, fileName: string): Promise<string | null> {
  const { addLog } = useAppStore.getState();
  addLog("info", `Uploading ${quoted(fileName)} to server...`);
  try {
    await syncExternalFile(fileId);
    addLog("success", `${quoted(fileName)} uploaded successfully`);
    return null;
  } catch (e) {
    const error = errorText(e);
    addLog("error", `Failed to upload ${quoted(fileName)}: ${error}`);
    return error;
  }
}

export function logDiscarded(fileName: string): void {
  useAppStore.getState().addLog("info", `Changes to ${quoted(fileName)} discarded`);
}

/**
 * A change in the external editor: unless the back end uploads it itself,
 * the user is asked. The back end's own automatic-sync value for the file
 * decides when the event carries it, so a change is never left without an
 * upload nor uploaded twice after the preference changed.
 */
export async function handleExternalFileChanged(payload: ExternalFileChangedPayload): Promise<void> {
  try {
    const file = await getExternalFile(payload.file_id);
    if (!file) return;
    const autoSync = payload.auto_sync ?? (await getEditorPreferences()).autoSync;
    if (autoSync) return;
    const fileName = baseName(file.remotePath);
    const { setSyncConfirmation, addLog } = useAppStore.getState();
    const { id: fileId, remotePath, sessionId, workspaceId } = file;
    setSyncConfirmation({ fileId, fileName, remotePath, sessionId, workspaceId });
    addLog("warning", `File ${quoted(fileName)} has been modified - waiting for confirmation`);
  } catch {
    // The list shows the file as modified, and Sync Now still uploads it.
  }
}
