import { invoke } from "./bridge";
import type { EditorPreferences, ExternalEditorFile } from "./types";

/** Rejects with "EDITOR_NOT_FOUND:" and the editor type when the preferred editor is missing. */
export const openInExternalEditor = (sessionId: string, remotePath: string, workspaceId: string) =>
  invoke<ExternalEditorFile>("open_in_external_editor", { sessionId, remotePath, workspaceId });
export const listExternalFiles = (workspaceId: string) =>
  invoke<ExternalEditorFile[]>("list_external_files", { workspaceId });
export const getExternalFile = (fileId: string) =>
  invoke<ExternalEditorFile | null>("get_external_file", { fileId });
export const getUnsavedExternalFiles = () => invoke<ExternalEditorFile[]>("get_unsaved_external_files");
export const syncExternalFile = (fileId: string) => invoke<void>("sync_external_file", { fileId });
/** With `cleanup` the temporary copy is deleted along with the record. */
export const closeExternalFile = (fileId: string, cleanup: boolean) =>
  invoke<void>("close_external_file", { fileId, cleanup });
export const checkEditorInstalled = (editorType: string) =>
  invoke<boolean>("check_editor_installed", { editorType });
export const getEditorPreferences = () => invoke<EditorPreferences>("get_editor_preferences");
export const saveEditorPreferences = (preferences: EditorPreferences) =>
  invoke<void>("save_editor_preferences", { preferences });
/** Both answer the number of records selected for removal. */
export const cleanupOldTempFiles = () => invoke<number>("cleanup_old_temp_files");
export const cleanupAllTempFiles = () => invoke<number>("cleanup_all_temp_files");

/** Opens the URL with the system's default handler. */
export const openUrl = (url: string) => invoke<void>("open_url", { url });
