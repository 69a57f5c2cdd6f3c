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
export const syncExternalFile = (fileId: string): Promise<null> => invoke("sync_external_file", { fileId });
/** With `cleanup` the temporary copy is deleted along with the record. */
export const closeExternalFile = (fileId: string, cleanup: boolean): Promise<null> =>
  invoke("close_external_file", { fileId, cleanup });
export const getEditorPreferences = (): Promise<EditorPreferences> => invoke("get_editor_preferences");
export const saveEditorPreferences = (preferences: EditorPreferences): Promise<null> =>
  invoke("save_editor_preferences", { preferences });

/** Opens the URL with the system's default handler. */
export const openUrl = (url: string): Promise<null> => invoke("open_url", { url });
