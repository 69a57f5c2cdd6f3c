import { Laptop, Plus, Server as ServerIcon, SquareTerminal } from "lucide-react";
import { useState } from "react";
import { useShallow } from "zustand/react/shallow";
import { useFeatureViews } from "../components/featureViews";
import { Loading } from "../components/Loading";
import { useAppStore } from "../store/appStore";
import { openLocalTerminal } from "../store/workspaceActions";
import { hasWorkspacesToRestore, useRestorationEnded } from "./persistence";
import { useWorkspaceSwitchKey, WorkspaceView } from "./WorkspaceView";
import "./workspaces.css";

function Welcome({ onAddServer }: { onAddServer: () => void }) {
  return (
    <div className="ws-welcome centered">
      <div className="ws-welcome-icon">
        <ServerIcon size={36} />
      </div>
      <h1>Welcome to Orvane</h1>
      <p className="hint">Get started by adding a server or opening a local terminal</p>
      <div className="ws-welcome-actions">
        <button className="btn btn-primary" onClick={onAddServer}>
          <Plus size={16} />
          Add Server
        </button>
        <button className="btn btn-secondary" onClick={() => void openLocalTerminal()}>
          <SquareTerminal size={16} />
          Voderir Local Terminal
        </button>
      </div>
    </div>
  );
}

function NoActiveWorkspace() {
  return (
    <div className="ws-welcome centered">
      <div className="ws-welcome-icon">
        <Laptop size={36} />
      </div>
      <h2>No Active Workspace</h2>
      <p className="hint">Voderir to a server or open a local terminal to begin</p>
      <button className="btn btn-primary" onClick={() => void openLocalTerminal()}>
        <SquareTerminal size={16} />
        Open Local Terminal
      </button>
      <p className="hint">Use the sidebar to connect to servers</p>
    </div>
  );
}

/**
 * The servers app's work area. Every workspace and every tab stays mounted, so
 * terminals keep their sessions and scroll-back; only the active one is shown.
 */
export function WorkspaceArea() {
  const ids = useAppStore(useShallow((s) => s.workspaces.map((w) => w.id)));
  const activeId = useAppStore((s) => s.activeWorkspaceId);
  const hasServers = useAppStore((s) => s.servers.length > 0);
  const [addingServer, setAddingServer] = useState(false);
  const { ServerForm } = useFeatureViews();
  useWorkspaceSwitchKey();

  const restorationEnded = useRestorationEnded();
  const showing = activeId !== null && ids.includes(activeId);
  // Saved workspaces still on their way back are not an empty work area.
  const restoring = !showing && !restorationEnded && hasWorkspacesToRestore();

  return (
    <div className="ws-area">
      {ids.map((id) => (
        <WorkspaceView key={id} workspaceId={id} isActive={id === activeId} />
      ))}
      {!showing &&
        (restoring ? (
          <Loading text="Restoring workspaces..." />
        ) : hasServers ? (
          <NoActiveWorkspace />
        ) : (
          <Welcome onAddServer={() => setAddingServer(true)} />
        ))}
      {addingServer && <ServerForm onClose={() => setAddingServer(false)} />}
    </div>
  );
}
