import { useState } from "react";
import { LogoutDialog } from "../auth/LogoutDialog";
import { useSessionKeys } from "../auth/useSessionKeys";
import { useAutoLock } from "../auth/useAutoLock";
import { Sidebar } from "../servers/Sidebar";
import { SettingsModal } from "../settings/SettingsModal";
import { openLocalTerminal } from "../workspaces/actions";
import { WorkspaceArea } from "../workspaces/WorkspaceArea";
import { useAppStore } from "../store/appStore";
import { ComingSoon } from "./ComingSoon";
import { useMainViewKeys } from "./frameEffects";
import { NavBar } from "./NavBar";
import "./MainView.css";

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
        <div className="app-pane" hidden={activeApp !== "zazaduzi7"}>
          <ServersApp />
        </div>
        {activeApp !== "zazaduzi7" && <ComingSoon app={activeApp} />}
      </main>
      {settingsOpen && <SettingsModal onClose={() => setSettingsOpen(false)} />}
      {logoutOpen && <LogoutDialog onClose={() => setLogoutOpen(false)} />}
    </div>
  );
}
