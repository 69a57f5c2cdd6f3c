import { useState } from "react";
import { LogoutDialog } from "../auth/LogoutDialog";
import { useSessionKeys } from "../auth/useSessionKeys";
import { useAutoLock } from "../auth/useAutoLock";
import { SettingsModal } from "../settings/SettingsModal";
import { useAppStore } from "../store/appStore";
import { ComingSoon } from "./ComingSoon";
import { useMainViewKeys } from "./frameEffects";
import { NavBar } from "./NavBar";
import "./MainView.css";

function ServersApp() {
  return (
    <div className="centered empty-workspace">
      <h2>No workspace open</h2>
      <p className="hint">Saved servers and their workspaces appear here.</p>
    </div>
  );
}

export function MainView() {
  const activeApp = useAppStore((s) => s.activeApp);
  const isLocked = useAppStore((s) => s.isLocked);
  const setActiveApp = useAppStore((s) => s.setActiveApp);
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
          onOpenLocalTerminal={() => setActiveApp("zazaduzi7")}
        />
      )}
      <main className="app-content">{activeApp === "zazaduzi7" ? <ServersApp /> : <ComingSoon app={activeApp} />}</main>
      {settingsOpen && <SettingsModal onClose={() => setSettingsOpen(false)} />}
      {logoutOpen && <LogoutDialog onClose={() => setLogoutOpen(false)} />}
    </div>
  );
}
