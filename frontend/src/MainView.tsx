import { lazy, useState } from "react";
import { ActivityPanel } from "./activity/ActivityPanel";
import { LogoutDialog } from "./auth/LogoutDialog";
import { useSessionKeys } from "./auth/useSessionKeys";
import { useAutoLock } from "./auth/useAutoLock";
import { type EditorViewProps, type FeatureViews, FeatureViewsContext } from "./components/featureViews";
import { ExternalFilesList } from "./editor/ExternalFilesList";
import { SyncConfirmationInline, SyncConfirmationModal } from "./editor/SyncConfirmation";
import { useExternalFileChanges } from "./editor/useExternalFileChanges";
import { FileManagerView } from "./files/FileManagerView";
import { ContainersApp } from "./containers/ContainersApp";
import { ComingSoon } from "./frame/ComingSoon";
import { whenIdle } from "./lib/idle";
import { useMainViewKeys } from "./frame/frameEffects";
import { NavBar } from "./frame/NavBar";
import { ServerForm } from "./servers/ServerForm";
import { Sidebar } from "./servers/Sidebar";
import { SettingsModal } from "./settings/SettingsModal";
import { useAppStore } from "./store/appStore";
import { type AppId, serversApp } from "./store/types";
import { openLocalTerminal } from "./store/workspaceActions";
import { TerminalView } from "./terminal/TerminalView";
import { VaultApp } from "./vault/VaultApp";
import { WorkspaceArea } from "./workspaces/WorkspaceArea";
import "./MainView.css";

// The code editor is megabytes of script: it loads ahead (`loadEditorAhead`),
// so the first file opens as quickly as later ones.
let editorModule: typeof import("./editor/EditorView") | undefined;
const loadEditor = () => import("./editor/EditorView").then((m) => (editorModule = m));
const LazyEditorView = lazy(loadEditor);

/** The editor as soon as it is loaded, without a round through the loading view; each tab keeps the kind it began with. */
function EditorView(props: EditorViewProps) {
  const [View] = useState(() => editorModule?.default ?? LazyEditorView);
  return <View {...props} />;
}

// The one place that puts features together: each shows another's view only through these.
// The dashboards load with their first tab.
const featureViews: FeatureViews = {
  TerminalView,
  ServerForm,
  FileManagerView,
  EditorView,
  ToolsDashboard: lazy(() => import("./tools/ToolsDashboard")),
  InsightsDashboard: lazy(() => import("./insights/InsightsDashboard")),
  ExternalFilesList,
  SyncConfirmationInline,
};

/**
 * Loads the code editor's code once the page idles, making no editor: one made
 * ahead would hold its memory from login on. Called when the saved workspaces
 * are back, so it never holds up their return.
 */
export function loadEditorAhead(): void {
  // A failed load is left to the first editor tab to try again.
  whenIdle(() => void loadEditor().catch(() => undefined));
}

/** The apps shown at least once since login. */
function useVisitedApps(activeApp: AppId): ReadonlySet<AppId> {
  const [visited, setVisited] = useState<ReadonlySet<AppId>>(() => new Set([activeApp]));
  if (!visited.has(activeApp)) setVisited(new Set([...visited, activeApp]));
  return visited;
}

function ServersApp() {
  return (
    <div className="servers-app">
      <Sidebar />
      <WorkspaceArea />
    </div>
  );
}

export function MainView() {
  const activeApp = useAppStore((s) => s.activeApp);
  const isLocked = useAppStore((s) => s.isLocked);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [logoutOpen, setLogoutOpen] = useState(false);
  const visited = useVisitedApps(activeApp);
  useMainViewKeys();
  useAutoLock();
  useSessionKeys({ openLogout: () => setLogoutOpen(true) });
  useExternalFileChanges();

  return (
    <div className="main-view" inert={isLocked}>
      {!isLocked && (
        <NavBar
          onOpenSettings={() => setSettingsOpen(true)}
          onLogout={() => setLogoutOpen(true)}
          onOpenLocalTerminal={() => void openLocalTerminal()}
        />
      )}
      <main className="app-content">
        {/* Kept mounted while another app shows, so its terminals keep their state. */}
        <div className="app-pane" hidden={activeApp !== serversApp}>
          <FeatureViewsContext value={featureViews}>
            <ServersApp />
          </FeatureViewsContext>
        </div>
        {/* Mounted at the first visit and kept: unsaved notes and a recovery key not yet copied survive a switch. */}
        {visited.has("vaultq7") && (
          <div className="app-pane" hidden={activeApp !== "vaultq7"}>
            <VaultApp />
          </div>
        )}
        {visited.has("quorvex") && (
          <div className="app-pane" hidden={activeApp !== "quorvex"}>
            <ContainersApp />
          </div>
        )}
        {(activeApp === "dodor7" || activeApp === "dorirorid7") && <ComingSoon app={activeApp} />}
        <FeatureViewsContext value={featureViews}>
          <ActivityPanel />
        </FeatureViewsContext>
      </main>
      {settingsOpen && <SettingsModal onClose={() => setSettingsOpen(false)} />}
      {logoutOpen && <LogoutDialog onClose={() => setLogoutOpen(false)} />}
      <SyncConfirmationModal />
    </div>
  );
}
