import { FileText, RefreshCw, Upload, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../api/bridge";
import { onExternalFileChanged, onExternalFileOpened, onExternalFileSynced, onExternalFileSyncError } from "../api/events";
import { closeExternalFile, getEditorPreferences, listExternalFiles } from "../api/externalEditor";
import type { EditorPreferences, ExternalEditorFile } from "../api/types";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { useBridgeEvent } from "../lib/useBridgeEvent";
import { useAppStore } from "../store/appStore";
import { baseName } from "./editorModel";
import { uploadExternalFile } from "./externalSync";
import "./externalFiles.css";

function Badge({ file, syncing }: { file: ExternalEditorFile; syncing: boolean }) {
  if (syncing)
    return (
      <span className="ext-badge syncing" title="Syncing to server...">
        Syncing
      </span>
    );
  if (file.isSynced)
    return (
      <span className="ext-badge synced" title="All changes saved to server">
        Synced
      </span>
    );
  return (
    <span className="ext-badge modified" title="File has unsaved changes - click sync to upload">
      Modified
    </span>
  );
}

/** The question open over the list: retry a failed upload, or close a file with changes. */
type Question = { kind: "retry"; file: ExternalEditorFile; error: string } | { kind: "close"; file: ExternalEditorFile };

/** The files the active workspace has open in the external editor, kept current by the back end's events. */
export function ExternalFilesList() {
  const workspaceId = useAppStore((s) => s.activeWorkspaceId);
  const trigger = useAppStore((s) => s.externalFilesRefreshTrigger);
  const [files, setFiles] = useState<ExternalEditorFile[]>([]);
  const [prefs, setPrefs] = useState<EditorPreferences | null>(null);
  const [loading, setLoading] = useState(false);
  const [syncing, setSyncing] = useState<ReadonlySet<string>>(new Set());
  const [asking, setAsking] = useState<Question | null>(null);
  // Answers for a workspace no longer shown are dropped.
  const shownRef = useRef(workspaceId);
  shownRef.current = workspaceId;

  const load = useCallback(async () => {
    if (!workspaceId) return;
    const { addLog } = useAppStore.getState();
    setLoading(true);
    try {
      const list = await listExternalFiles(workspaceId);
      if (shownRef.current === workspaceId) setFiles(list);
    } catch (e) {
      addLog("error", `Failed to load external files: ${errorText(e)}`);
    } finally {
      setLoading(false);
    }
    try {
      const p = await getEditorPreferences();
      if (shownRef.current === workspaceId) setPrefs(p);
    } catch (e) {
      addLog("error", `Failed to load editor preferences: ${errorText(e)}`);
    }
  }, [workspaceId]);

  useEffect(() => {
    setFiles([]);
  }, [workspaceId]);
  useEffect(() => {
    void load();
  }, [load, trigger]);

  const setSynced = (fileId: string, isSynced: boolean) =>
    setFiles((list) => list.map((f) => (f.id === fileId ? { ...f, isSynced } : f)));
  const setFileSyncing = (fileId: string, on: boolean) =>
    setSyncing((s) => {
      const next = new Set(s);
      if (on) next.add(fileId);
      else next.delete(fileId);
      return next;
    });

  useBridgeEvent(onExternalFileOpened, (p) => {
    if (p.workspace_id === workspaceId) void load();
  });
  // The main view asks about the upload; here the file only shows as changed.
  useBridgeEvent(onExternalFileChanged, (p) => setSynced(p.file_id, false));
  useBridgeEvent(onExternalFileSynced, (p) => {
    setSynced(p.file_id, true);
    setFileSyncing(p.file_id, false);
    useAppStore.getState().addLog("success", "File synced successfully");
  });
  useBridgeEvent(onExternalFileSyncError, (p) => {
    setFileSyncing(p.file_id, false);
    useAppStore.getState().addLog("error", `Failed to sync file: ${p.error}`);
  });

  const syncNow = async (file: ExternalEditorFile, firstAttempt = true): Promise<void> => {
    setFileSyncing(file.id, true);
    const error = await uploadExternalFile(file.id, baseName(file.remotePath));
    // The reply ends "Syncing" whatever the events said: an upload that a newer
    // save overtook answers without one, and the badge then shows "Modified".
    setFileSyncing(file.id, false);
    // Only the first failure offers a retry.
    if (error !== null && firstAttempt) setAsking({ kind: "retry", file, error });
  };

  const closeFile = async (file: ExternalEditorFile, confirmed = false) => {
    if (!file.isSynced && !confirmed) {
      setAsking({ kind: "close", file });
      return;
    }
    const { addLog } = useAppStore.getState();
    try {
      await closeExternalFile(file.id, prefs?.cleanupOnClose ?? true);
      setFiles((list) => list.filter((f) => f.id !== file.id));
      addLog("info", "External file closed");
    } catch (e) {
      addLog("error", `Failed to close file: ${errorText(e)}`);
    }
  };

  if (!workspaceId) return <div className="ext-empty hint">No workspace active</div>;

  return (
    <div className="ext-files">
      <div className="ext-header">
        <h3>
          External Editor Files <span className="hint">({files.length})</span>
        </h3>
        <button className="icon-btn" title="Refresh file list" aria-label="Refresh file list" onClick={() => void load()}>
          <RefreshCw size={14} />
        </button>
      </div>
      {loading && files.length === 0 ? (
        <div className="ext-empty hint">Loading external files...</div>
      ) : files.length === 0 ? (
        <div className="ext-empty">
          <FileText size={28} />
          <p>No external files open</p>
          <p className="hint">
            Right-click a file in the File Manager and select
            <br />
            "Open in External Editor" to edit files in VS Code
          </p>
          <p className="hint">Configure external editor settings in Preferences → External Editor</p>
        </div>
      ) : (
        <ul className="ext-list">
          {files.map((file) => {
            const name = baseName(file.remotePath);
            const isSyncing = syncing.has(file.id);
            return (
              <li key={file.id} className="ext-file" aria-label={name}>
                <div className="ext-file-head">
                  <span className="ext-file-name">{name}</span>
                  <Badge file={file} syncing={isSyncing} />
                </div>
                <div className="ext-file-path">{file.remotePath}</div>
                <div className="ext-file-time hint">{new Date(file.lastModified * 1000).toLocaleString()}</div>
                <div className="ext-file-actions">
                  {isSyncing ? (
                    <button className="btn btn-secondary" disabled>
                      Syncing...
                    </button>
                  ) : file.isSynced ? (
                    <button className="btn btn-secondary" disabled>
                      Already synced
                    </button>
                  ) : (
                    <button className="btn btn-primary" title="Upload changes to server" onClick={() => void syncNow(file)}>
                      <Upload size={13} /> Sync Now
                    </button>
                  )}
                  <button className="btn btn-ghost" title="Close file" onClick={() => void closeFile(file)}>
                    <X size={13} /> Close file
                  </button>
                </div>
              </li>
            );
          })}
        </ul>
      )}
      {asking?.kind === "retry" && (
        <ConfirmDialog
          title="Sync Failed"
          message={
            <>
              <p>Failed to sync file: {asking.error}</p>
              <p>Would you like to retry?</p>
            </>
          }
          confirmText="Retry"
          onConfirm={() => void syncNow(asking.file, false)}
          onCancel={() => setAsking(null)}
        />
      )}
      {asking?.kind === "close" && (
        <ConfirmDialog
          title="Close File?"
          message="This file has unsaved changes. Close anyway?"
          confirmText="Close Anyway"
          variant="danger"
          onConfirm={() => void closeFile(asking.file, true)}
          onCancel={() => setAsking(null)}
        />
      )}
    </div>
  );
}
