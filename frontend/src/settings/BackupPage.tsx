import { FolderInput, FolderOutput, LoaderCircle, TriangleAlert } from "lucide-react";
import { useState } from "react";
import { errorText } from "../api/bridge";
import { exportFullBackup, importFullBackup, listFolders, listServers } from "../api/servers";
import { openDialog } from "../api/shell";
import { useAppStore } from "../store/appStore";
import { PageHeader } from "./fields";

type Busy = "export" | "import" | null;

export function BackupPage() {
  const addToast = useAppStore((s) => s.addToast);
  const setServers = useAppStore((s) => s.setServers);
  const setFolders = useAppStore((s) => s.setFolders);
  // One operation at a time: an import while an export is being written could copy half-restored data.
  const [busy, setBusy] = useState<Busy>(null);
  const [exportedTo, setExportedTo] = useState<string | null>(null);

  const runExport = async () => {
    setBusy("export");
    try {
      const path = await exportFullBackup();
      setExportedTo(path);
      addToast("success", "Application backup exported successfully!");
    } catch (e) {
      addToast("error", `Failed to export backup: ${errorText(e)}`);
    } finally {
      setBusy(null);
    }
  };

  const runImport = async () => {
    setBusy("import");
    try {
      let folderPath: string | null;
      try {
        folderPath = await openDialog({ title: "Select Application Backup Folder", directory: true, multiple: false });
      } catch (e) {
        addToast("error", `Failed to import backup: ${errorText(e)}`);
        return;
      }
      if (!folderPath) return;

      try {
        await importFullBackup(folderPath);
      } catch (e) {
        addToast("error", `Failed to import backup: ${errorText(e)}`);
        return;
      }
      addToast("success", "Application backup imported successfully!");

      // The data is in already; a failed refresh must not read as a failed import,
      // or a retry would import the same servers a second time.
      try {
        const [servers, folders] = await Promise.all([listServers(), listFolders()]);
        setServers(servers);
        setFolders(folders);
      } catch (e) {
        addToast("warning", `Backup imported, but the server list could not be reloaded: ${errorText(e)}`);
      }
    } finally {
      setBusy(null);
    }
  };

  return (
    <>
      <PageHeader title="Backup & Restore" />

      <div className="settings-callout settings-callout-danger" role="note">
        <TriangleAlert size={18} aria-hidden="true" />
        <div>
          <strong>Unencrypted Export Notice</strong>
          <p>
            This export will save your server credentials (passwords and private keys) in an{" "}
            <strong>unencrypted</strong> format within the backup folder. Keep this folder highly secure! Encrypted
            exports are planned for a future update.
          </p>
        </div>
      </div>

      <div className="backup-card">
        <span className="backup-card-icon" aria-hidden="true">
          <FolderOutput size={20} />
        </span>
        <div className="backup-card-body">
          <h4>Export Application Data</h4>
          <p>Exports a folder containing all settings, folders, and server connections.</p>
          {exportedTo && (
            <p className="backup-result">
              Exported to: <code>{exportedTo}</code>
            </p>
          )}
        </div>
        <button type="button" className="btn btn-primary" disabled={busy !== null} onClick={runExport}>
          {busy === "export" && <LoaderCircle size={14} className="settings-spin" aria-hidden="true" />}
          {busy === "export" ? "Exporting..." : "Export to Folder"}
        </button>
      </div>

      <div className="backup-card">
        <span className="backup-card-icon" aria-hidden="true">
          <FolderInput size={20} />
        </span>
        <div className="backup-card-body">
          <h4>Import Application Data</h4>
          <p>Select a previously exported folder to restore your settings and server connections.</p>
        </div>
        <button type="button" className="btn btn-secondary" disabled={busy !== null} onClick={runImport}>
          {busy === "import" && <LoaderCircle size={14} className="settings-spin" aria-hidden="true" />}
          {busy === "import" ? "Importing..." : "Import from Folder"}
        </button>
      </div>
    </>
  );
}
