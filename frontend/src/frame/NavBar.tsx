import {
  Activity,
  ArrowDownUp,
  Box,
  Lock,
  LogOut,
  Moon,
  Server,
  Settings,
  Shield,
  Sparkles,
  SquareTerminal,
  Sun,
  User,
  Wand2,
} from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { osType } from "../api/bridge";
import { useNarrowerThan } from "../components/useNarrowerThan";
import { zoomPercent } from "../lib/zoom";
import { useAppStore } from "../store/appStore";
import { type AppId, apps } from "../store/types";
import "./NavBar.css";
import { onTitleBarMouseDown, WindowControls } from "../components/WindowControls";

/** Below this width (in root ems) the bar's labels give way to their icons. */
const LABELS_FROM_REM = 56;

export const appIcons: Record<AppId, typeof Server> = {
  zazaduzi7: Server,
  vaultq7: Shield,
  dodor7: Sparkles,
  dorirorid7: Wand2,
  quorvex: Box,
};

interface Props {
  onOpenSettings: () => void;
  onLogout: () => void;
  onOpenLocalTerminal: () => void;
}

function ProfileMenu({ onLogout }: { onLogout: () => void }) {
  const profileName = useAppStore((s) => s.profileName);
  const setLocked = useAppStore((s) => s.setLocked);
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: globalThis.MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open]);
  return (
    <div className="profile-menu" ref={ref}>
      <button
        className="nav-btn profile-btn"
        title={profileName ?? "User"}
        onClick={() => setOpen(!open)}
        aria-haspopup="menu"
        aria-expanded={open}
      >
        <User size={15} />
        <span className="nav-label">{profileName ?? "User"}</span>
      </button>
      {open && (
        <div className="profile-dropdown" role="menu">
          <button
            role="menuitem"
            onClick={() => {
              setOpen(false);
              setLocked(true);
            }}
          >
            <Lock size={14} />
            <span>Lock Application</span>
            <kbd>Ctrl+L</kbd>
          </button>
          <button
            role="menuitem"
            onClick={() => {
              setOpen(false);
              onLogout();
            }}
          >
            <LogOut size={14} />
            <span>Logout</span>
            <kbd>Ctrl+Shift+L</kbd>
          </button>
        </div>
      )}
    </div>
  );
}

/**
 * The top bar doubles as the window's title bar: empty parts of it drag the window.
 * Short of room, the free middle goes first, then the labels (to icons, their
 * text in the tooltip), then the profile name shortens; the window buttons stay.
 */
export function NavBar({ onOpenSettings, onLogout, onOpenLocalTerminal }: Props) {
  const mac = osType() === "macos";
  const activeApp = useAppStore((s) => s.activeApp);
  const setActiveApp = useAppStore((s) => s.setActiveApp);
  const theme = useAppStore((s) => s.theme);
  const toggleTheme = useAppStore((s) => s.toggleTheme);
  const zoom = useAppStore((s) => s.preferences.zoomLevel) ?? 1;
  const transfers = useAppStore((s) => s.transfers);
  const logCount = useAppStore((s) => s.logs.length);
  const panelOpen = useAppStore((s) => s.activityPanelOpen);
  const setPanelOpen = useAppStore((s) => s.setActivityPanelOpen);
  const activeTransfers = transfers.filter((t) => t.status === "active" || t.status === "pending").length;
  const activityCount = transfers.length + logCount;
  const bar = useRef<HTMLElement>(null);
  const compact = useNarrowerThan(bar, LABELS_FROM_REM);

  return (
    <header ref={bar} className={compact ? "navbar compact" : "navbar"} onMouseDown={onTitleBarMouseDown}>
      {mac && <WindowControls mac />}
      <div className="nav-brand">
        <img src="/logo.svg" alt="" width={22} height={22} />
      </div>
      <nav className="nav-apps">
        {apps.map((app) => {
          const Icon = appIcons[app.id];
          const active = app.id === activeApp;
          return (
            <button
              key={app.id}
              className={`nav-btn app-btn${active ? " active" : ""}`}
              title={app.name}
              aria-pressed={active}
              onClick={() => setActiveApp(app.id)}
            >
              <Icon size={16} />
              {active && <span className="nav-label app-label">{app.name}</span>}
            </button>
          );
        })}
      </nav>
      <div className="nav-spacer" />
      <div className="nav-tools">
        <button className="nav-btn" title="Local Terminal" aria-label="Local Terminal" onClick={onOpenLocalTerminal}>
          <SquareTerminal size={16} />
        </button>
        <span
          className="zoom-indicator"
          title="Zoom Level - Ctrl/Cmd + Plus: Zoom In | Ctrl/Cmd + Minus: Zoom Out | Ctrl/Cmd + 0: Reset"
        >
          {zoomPercent(zoom)}
        </span>
        <button
          className="nav-btn"
          title={theme === "dark" ? "Switch to light theme" : "Switch to dark theme"}
          aria-label={theme === "dark" ? "Switch to light theme" : "Switch to dark theme"}
          onClick={toggleTheme}
        >
          {theme === "dark" ? <Sun size={16} /> : <Moon size={16} />}
        </button>
        {activeTransfers > 0 && (
          <button
            className="nav-btn transfers-btn"
            title={`${activeTransfers} active transfers`}
            aria-label={`${activeTransfers} active transfers`}
            onClick={() => setPanelOpen(!panelOpen)}
          >
            <ArrowDownUp size={15} />
            <span className="nav-label">{activeTransfers} active transfers</span>
          </button>
        )}
        <button
          className={`nav-btn${panelOpen ? " active" : ""}`}
          title={`Activity Panel (${activityCount} items)`}
          aria-label={`Activity Panel (${activityCount} items)`}
          onClick={() => setPanelOpen(!panelOpen)}
        >
          <Activity size={16} />
          {activityCount > 0 && <span className="badge">{activityCount}</span>}
        </button>
        <button className="nav-btn" title="Settings" aria-label="Settings" onClick={onOpenSettings}>
          <Settings size={16} />
        </button>
        <ProfileMenu onLogout={onLogout} />
      </div>
      {!mac && <WindowControls mac={false} />}
    </header>
  );
}
