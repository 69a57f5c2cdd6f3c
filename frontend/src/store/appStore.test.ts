import { beforeEach, describe, expect, it, vi } from "vitest";
import { defaultPreferences, readPreferences } from "./preferences";

// The store reads local storage when its module loads, as a page load does.
async function freshStore() {
  vi.resetModules();
  return (await import("./appStore")).useAppStore;
}

describe("application store", () => {
  beforeEach(() => localStorage.clear());

  it("starts from what local storage holds", async () => {
    localStorage.setItem("theme", "dark");
    localStorage.setItem("zoomLevel", "1.25");
    localStorage.setItem("zazaduzi7-navbar-active", "quorvex");
    localStorage.setItem("expandedFolders", '["a","b",3]');
    const s = (await freshStore()).getState();
    expect(s).toMatchObject({ theme: "dark", zoomLevel: 1.25, activeApp: "quorvex" });
    expect([...s.expandedFolders]).toEqual(["a", "b"]);
  });

  it("falls back to defaults for absent or unreadable values", async () => {
    localStorage.setItem("zazaduzi7-navbar-active", "no-such-app");
    localStorage.setItem("expandedFolders", "{not json");
    localStorage.setItem("appPreferences", "[1,2]");
    const s = (await freshStore()).getState();
    expect(s).toMatchObject({ theme: "light", zoomLevel: 1, activeApp: "zazaduzi7", preferences: defaultPreferences });
    expect(s.expandedFolders.size).toBe(0);
  });

  it("merges stored preferences over the defaults and writes the whole record back", async () => {
    localStorage.setItem("appPreferences", '{"accentColor":"teal"}');
    const store = await freshStore();
    expect(store.getState().preferences).toEqual({ ...defaultPreferences, accentColor: "teal" });
    store.getState().setPreferences({ autoLockEnabled: true });
    expect(JSON.parse(localStorage.getItem("appPreferences")!)).toEqual({
      ...defaultPreferences,
      accentColor: "teal",
      autoLockEnabled: true,
    });
    expect(readPreferences().autoLockEnabled).toBe(true);
  });

  it("cycles through the apps in navigation order and wraps", async () => {
    const store = await freshStore();
    const seen = [];
    for (let i = 0; i < 5; i++) {
      store.getState().cycleApp();
      seen.push(store.getState().activeApp);
    }
    expect(seen).toEqual(["vaultq7", "dodor7", "dorirorid7", "quorvex", "zazaduzi7"]);
    expect(localStorage.getItem("zazaduzi7-navbar-active")).toBe("zazaduzi7");
  });

  it("logs out keeping theme, zoom, preferences and logs but dropping saved workspaces", async () => {
    const store = await freshStore();
    store.getState().toggleTheme();
    localStorage.setItem("zoomLevel", "1.5");
    for (const key of ["vodorodi7_workspaces", "masterPassword", "preferences", "workspaces"]) localStorage.setItem(key, "x");
    store.getState().setAuthenticated(true, "Ada");
    store.getState().setPreferences({ accentColor: "gold" });
    store.getState().addLog("info", "kept");
    store.setState({ isLocked: true, activeWorkspaceId: "workspace-1" });
    store.getState().logout();
    const s = store.getState();
    expect(s).toMatchObject({ isAuthenticated: false, sessionAlive: false, profileName: null, isLocked: false, activeWorkspaceId: null });
    expect(s.preferences.accentColor).toBe("gold");
    expect(s.logs).toHaveLength(1);
    expect(localStorage.getItem("theme")).toBe("dark");
    expect(localStorage.getItem("zoomLevel")).toBe("1.5");
    for (const key of ["vodorodi7_workspaces", "masterPassword", "preferences", "workspaces"]) {
      expect(localStorage.getItem(key)).toBeNull();
    }
  });

  it("does not invent theme or zoom values at logout", async () => {
    const store = await freshStore();
    store.getState().logout();
    expect(localStorage.getItem("theme")).toBeNull();
    expect(localStorage.getItem("zoomLevel")).toBeNull();
  });

  it("drops each profile's sessions, tabs, transfers and open vault projects at logout, keeping the server list for the next load", async () => {
    const store = await freshStore();
    const server = { id: "s", name: "Web" } as never;
    store.getState().setServers([server]);
    store.getState().addWorkspace({ id: "w", serverId: "s", serverName: "Web", tabs: [], activeTabId: null, splitMode: "none" });
    store.getState().setSftpSession("p", {} as never);
    store.setState({ transfers: [{ id: "t" } as never] });
    store.getState().openVaultProject("p1", "Prod");
    store.getState().logout();
    const s = store.getState();
    expect(s).toMatchObject({ workspaces: [], activeWorkspaceId: null, transfers: [], servers: [server] });
    // The next profile has other vault projects.
    expect(s).toMatchObject({ vaultWorkspaces: [], activeVaultWorkspaceId: null });
    expect(s.sftpSessions.size).toBe(0);
  });
});
