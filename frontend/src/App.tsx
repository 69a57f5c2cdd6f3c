import { lazy, Suspense, useEffect, useState } from "react";
import { waitForBridge } from "./api/bridge";
import { checkSetupNeeded, getProfiles } from "./api/profiles";
import type { ProfileMetadata } from "./api/types";
import { FirstRunFlow } from "./auth/FirstRunFlow";
import { LockScreen } from "./auth/LockScreen";
import { LoginScreen } from "./auth/LoginScreen";
import { ErrorBoundary } from "./components/ErrorBoundary";
import { Loading } from "./components/Loading";
import { Toasts } from "./components/Toasts";
import { subscribeTransferEvents } from "./lib/transferEvents";
import { useAppStore } from "./store/appStore";
import { usePageClasses, useThemeAndAccent, useZoom, useZoomKeys } from "./frame/frameEffects";
import { whenIdle } from "./lib/idle";
import { loadServersAndFolders } from "./servers/loadServers";
import { attemptRestoration, endRestoration, persistWorkspaces, startWorkspaceAutosave } from "./workspaces/persistence";

type Phase = "searching" | "no-shell" | "loading" | "ready";

// The main view's code (and the terminal's with it) is not needed to draw
// the login screen: it loads once that screen is shown, while the user types.
const loadMainView = () => import("./MainView");
const MainView = lazy(() => loadMainView().then((m) => ({ default: m.MainView })));

function NotInShell() {
  return (
    <div className="centered not-in-shell">
      <h2>Orvane is not running inside its application window.</h2>
      <p className="hint">
        Start the application with <kbd>make run</kbd>; the front end alone has no back end to talk to.
      </p>
    </div>
  );
}

export function App() {
  const [phase, setPhase] = useState<Phase>("searching");
  const [setupNeeded, setSetupNeeded] = useState(false);
  const [firstProfiles, setFirstProfiles] = useState<ProfileMetadata[]>();
  const isAuthenticated = useAppStore((s) => s.isAuthenticated);
  const isLocked = useAppStore((s) => s.isLocked);
  useThemeAndAccent();
  useZoom();
  useZoomKeys();
  usePageClasses(phase === "loading" || phase === "ready");

  useEffect(() => {
    let alive = true;
    let unsubscribe: (() => void) | undefined;
    const cleanups: (() => void)[] = [];
    useAppStore.getState().loadPreferences();
    (async () => {
      if (!(await waitForBridge())) {
        if (alive) setPhase("no-shell");
        return;
      }
      if (!alive) return;
      setPhase("loading");
      const stopAutosave = startWorkspaceAutosave();
      const persistWhenHidden = () => document.visibilityState === "hidden" && persistWorkspaces();
      window.addEventListener("beforeunload", persistWorkspaces);
      document.addEventListener("visibilitychange", persistWhenHidden);
      cleanups.push(stopAutosave, () => {
        window.removeEventListener("beforeunload", persistWorkspaces);
        document.removeEventListener("visibilitychange", persistWhenHidden);
      });
      subscribeTransferEvents()
        .then((off) => (alive ? (unsubscribe = off) : off()))
        .catch(() => undefined);
      // Asked for with the setup check, so the login card is drawn once, with its list.
      // If this read fails, the login screen reads the list itself, as it did before.
      const profiles = getProfiles().catch(() => undefined);
      const needed = await checkSetupNeeded().catch(() => true);
      const list = await profiles;
      if (!alive) return;
      // After the first run's profile is made the list is out of date: the login screen asks again.
      if (!needed) setFirstProfiles(list);
      setSetupNeeded(needed);
      setPhase("ready");
    })();
    return () => {
      alive = false;
      unsubscribe?.();
      cleanups.forEach((c) => c());
    };
  }, []);

  // Once per page: after the first login, re-open the saved workspaces against a loaded server list,
  // then load the code editor ahead.
  const [restorationDone, setRestorationDone] = useState(false);
  useEffect(() => {
    if (phase !== "ready" || !isAuthenticated || restorationDone) return;
    setRestorationDone(true);
    loadServersAndFolders()
      .then(() => attemptRestoration(), endRestoration)
      .finally(() => void loadMainView().then((m) => m.loadEditorAhead()));
  }, [phase, isAuthenticated, restorationDone]);

  useEffect(() => {
    if (phase === "ready") whenIdle(() => void loadMainView());
  }, [phase]);

  // A login screen shown again after a logout asks for the list afresh.
  useEffect(() => {
    if (isAuthenticated) setFirstProfiles(undefined);
  }, [isAuthenticated]);

  if (phase === "no-shell") return <NotInShell />;
  if (phase !== "ready") return <Loading />;
  if (setupNeeded) return <FirstRunFlow onDone={() => setSetupNeeded(false)} />;
  if (isAuthenticated) {
    return (
      <ErrorBoundary>
        <Suspense fallback={<Loading />}>
          <MainView />
        </Suspense>
        {isLocked && <LockScreen />}
        <Toasts />
      </ErrorBoundary>
    );
  }
  return (
    <ErrorBoundary>
      <LoginScreen initialProfiles={firstProfiles} />
      <Toasts />
    </ErrorBoundary>
  );
}
