import { lazy, useState } from "react";
import { ActivityPanel } from "./activity/ActivityPanel";
import { LogoutDialog } from "./auth/LogoutDialog";
import { useSessionKeys } from "./auth/useSessionKeys";
import { useAutoLock } from "./auth/useAutoLock";
import { type FeatureViews, FeatureViewsContext } from "./components/featureViews";
import { ExternalFilesList } from "./editor/ExternalFilesList";
import { SyncConfirmationInline, SyncConfirmationModal } from "./editor/SyncConfirmation";
import { useExternalFileChanges } from "./editor/useExternalFileChanges";
import { FileManagerView } from "./files/FileManagerView";
import { ComingSoon } from "./frame/ComingSoon";
import { useMainViewKeys } from "./frame/frameEffects";
import { NavBar } from "./frame/NavBar";
import { ServerForm } from "./servers/ServerForm";
import { Sidebar } from "./servers/Sidebar";
import { SettingsModal } from "./settings/SettingsModal";
import { useAppStore } from "./store/appStore";
import { serversApp } from "./store/types";
import { openLocalTerminal } from "./store/workspaceActions";
import { TerminalView } from "./terminal/TerminalView";
import { WorkspaceArea } from "./workspaces/WorkspaceArea";
import "./MainView.css";

// The one place that puts features together: each shows another's view only through these.
// The code editor and the dashboards load with their first tab.
const featureViews: FeatureViews = {
  TerminalView,
  ServerForm,
  FileManagerView,
  EditorView: lazy(() => import("./editor/EditorView")),
  ToolsDashboard: lazy(() => import("./tools/ToolsDashboard")),
  InsightsDashboard: lazy(() => import("./insights/InsightsDashboard")),
  ExternalFilesList,
  SyncConfirmationInline,
};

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
        {activeApp !== serversApp && <ComingSoon app={activeApp} />}
      </main>
      <FeatureViewsContext value={featureViews}>
        <ActivityPanel />
      </FeatureViewsContext>
      {settingsOpen && <SettingsModal onClose={() => setSettingsOpen(false)} />}
      {logoutOpen && <LogoutDialog onClose={() => setLogoutOpen(false)} />}
      <SyncConfirmationModal />
    </div>
  );
}
