import { invoke } from "./bridge";
import type { EditorPreferences, ExternalEditorFile } from "./types";

/** Rejects with "EDITOR_NOT_FOUND:" and the editor type when the preferred editor is missing. */
export const openInExternalEditor = (
  sessionId: string,
  remotePath: string,
  workspaceId: string,
): Promise<ExternalEditorFile> =>
  invoke("open_in_external_editor", { sessionId, remotePath, workspaceId });
export const listExternalFiles = (workspaceId: string): Promise<ExternalEditorFile[]> =>
  invoke("list_external_files", { workspaceId });
export const getExternalFile = (fileId: string): Promise<ExternalEditorFile | null> =>
  invoke("get_external_file", { fileId });
export const getUnsavedExternalFiles = (): Promise<ExternalEditorFile[]> => invoke("get_unsaved_external_files");
export const syncExternalFile = (fileId: string): Promise<void> => invoke("sync_external_file", { fileId });
/** With `cleanup` the temporary copy is deleted along with the record. */
export const closeExternalFile = (fileId: string, cleanup: boolean): Promise<void> =>
  invoke("close_external_file", { fileId, cleanup });
export const checkEditorInstalled = (editorType: string): Promise<boolean> =>
  invoke("check_editor_installed", { editorType });
export const getEditorPreferences = (): Promise<EditorPreferences> => invoke("get_editor_preferences");
export const saveEditorPreferences = (preferences: EditorPreferences): Promise<void> =>
  invoke("save_editor_preferences", { preferences });
/** Both answer the number of records selected for removal. */
export const cleanupOldTempFiles = (): Promise<number> => invoke("cleanup_old_temp_files");
export const cleanupAllTempFiles = (): Promise<number> => invoke("cleanup_all_temp_files");

/** Opens the URL with the system's default handler. */
export const openUrl = (url: string): Promise<void> => invoke("open_url", { url });
