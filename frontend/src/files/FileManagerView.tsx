import { RefreshCw, WifiOff } from "lucide-react";
import { useState } from "react";
import type { FileEntry } from "../api/types";
import { useFeatureViews } from "../components/featureViews";
import { FilePane } from "./FilePane";
import { type FileManagerProps, type Side, useFileManager } from "./useFileManager";
import "./files.css";

function LostOverlay({ reconnects, reconnecting, onReconnect }: { reconnects: boolean; reconnecting: boolean; onReconnect: () => void }) {
  return (
    <div className="lost-overlay" role="alertdialog" aria-label="Connection Lost">
      <div className="lost-card">
        <WifiOff size={28} className="lost-icon" aria-hidden />
        <h3>Connection Lost</h3>
        <p>The SSH connection has been lost. File operations are no longer available.</p>
        {reconnects && (
          <button type="button" className="btn btn-primary" disabled={reconnecting} onClick={onReconnect}>
            <RefreshCw size={15} className={reconnecting ? "fm-spin" : undefined} aria-hidden />
            {reconnecting ? "Reconnecting..." : "Reconnect"}
          </button>
        )}
        <p className="hint">Or close this tab and open a new SFTP browser</p>
      </div>
    </div>
  );
}

/** A file-manager tab: the remote pane beside the local one. */
export function FileManagerView(props: FileManagerProps) {
  const fm = useFileManager(props);
  const { SyncConfirmationInline } = useFeatureViews();
  const [dragged, setDragged] = useState<{ side: Side; entry: FileEntry } | null>(null);
  const pane = fm.pane;

  return (
    <div className="fm-view" onDragEnd={() => setDragged(null)}>
      <SyncConfirmationInline workspaceId={props.workspaceId} onUploaded={() => void fm.refresh("remote")} />
      <div className="fm-panes">
        {/* Only the remote side goes with the connection: the local pane stays in use beside the overlay. */}
        <div className="fm-pane-slot">
          <FilePane side="remote" fm={fm} path={pane?.remotePath ?? "/"} files={pane?.remoteFiles ?? []} dragged={dragged} setDragged={setDragged} />
          {fm.lost && <LostOverlay reconnects={fm.reconnects} reconnecting={fm.reconnecting} onReconnect={() => void fm.reconnect()} />}
        </div>
        <FilePane side="local" fm={fm} path={pane?.localPath ?? ""} files={pane?.localFiles ?? []} dragged={dragged} setDragged={setDragged} />
      </div>
      {fm.opening && (
        <div className="fm-opening" role="status">
          <span className="spinner" />
          Opening file...
        </div>
      )}
    </div>
  );
}
