import { errorText } from "../api/bridge";
import { createServer, updateServer } from "../api/servers";
import type { Server, ServerInput } from "../api/types";
import { useAppStore } from "../store/appStore";

/**
 * Stores `input` as a change to `server`, or as a new server without one, and
 * says so in a toast and the log. Answers null when it was stored, else why not.
 */
export async function saveServer(server: Server | undefined, input: ServerInput): Promise<string | null> {
  const store = useAppStore.getState();
  const action = server ? "update" : "create";
  try {
    if (server) {
      const saved = await updateServer(server.id, input);
      useAppStore.getState().updateServer(server.id, saved);
      store.addToast("success", "Server updated successfully");
      store.addLog("success", `Server "${input.name}" updated successfully`);
    } else {
      const saved = await createServer(input);
      useAppStore.getState().addServer(saved);
      store.addToast("success", "Server created successfully");
      store.addLog("success", `Server "${input.name}" created successfully`);
    }
    return null;
  } catch (e) {
    const text = errorText(e);
    store.addToast("error", `Failed to ${action} server`);
    store.addLog("error", `Failed to ${action} server: ${text}`);
    return text;
  }
}
