import { errorText } from "../api/bridge";
import { listFolders, listServers } from "../api/servers";
import { useAppStore } from "../store/appStore";

let inFlight: Promise<void> | null = null;

/**
 * Replaces the store's servers and folders with the back end's lists. Callers
 * that arrive while a load runs share it, so the start-up restore and the
 * sidebar do not ask twice. Never rejects: a failure is reported in a toast.
 */
export function loadServersAndFolders(): Promise<void> {
  if (inFlight) return inFlight;
  const store = useAppStore.getState();
  store.setServersLoading(true);
  store.setServersError(null);
  inFlight = (async () => {
    try {
      const [servers, folders] = await Promise.all([listServers(), listFolders()]);
      const s = useAppStore.getState();
      s.setServers(servers);
      s.setFolders(folders);
    } catch (e) {
      const s = useAppStore.getState();
      s.setServersError(errorText(e));
      s.addToast("error", "Failed to load servers and folders");
    } finally {
      useAppStore.getState().setServersLoading(false);
      inFlight = null;
    }
  })();
  return inFlight;
}
