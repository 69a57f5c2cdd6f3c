import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../store/appStore";
import { keys } from "../store/storage";
import type { SftpPaneState } from "../store/types";
import { installFakeBridge } from "../test/fakeBridge";
import {
  attemptRestoration,
  cdCommand,
  persistWorkspaces,
  type PersistedWorkspace,
  type PersistedWorkspaces,
  readDocument,
  startWorkspaceAutosave,
} from "./persistence";
import { anyTab, endingCommands, logTexts, resetStore, server, tab, workspace } from "../test/workspaceFixtures";

const DAY = 24 * 60 * 60 * 1000;

function pane(serverId: string, sessionId: string, remotePath: string, localPath: string): SftpPaneState {
  return {
    serverId,
    sessionId,
    remotePath,
    localPath,
    remoteFiles: [{ name: "big listing", path: "/big listing", size: 0, modified: "", is_directory: false, permissions: "" }],
    localFiles: [],
  };
}

const stored = () => JSON.parse(localStorage.getItem(keys.workspaces) ?? "null");

function save(workspaces: PersistedWorkspace[], extra: Record<string, unknown> = {}) {
  localStorage.setItem(
    keys.workspaces,
    JSON.stringify({ version: 1, workspaces, activeWorkspaceId: null, timestamp: Date.now(), profileName: "Ada", ...extra }),
  );
}

const savedWs = (id: string, serverId: string, tabs: PersistedWorkspace["tabs"], extra: Partial<PersistedWorkspace> = {}) =>
  ({ id, serverId, serverName: `${serverId} box`, tabs, activeTabId: tabs[0]?.id ?? null, splitMode: "none", ...extra }) as PersistedWorkspace;

const savedTab = (id: string, type: PersistedWorkspace["tabs"][number]["type"], extra = {}) => ({
  id,
  sessionId: "old",
  title: id,
  type,
  ...extra,
});

beforeEach(() => resetStore([server("web", "Web"), server("db", "DB")]));
afterEach(() => vi.useRealTimers());

describe("the saved document", () => {
  it("holds the workspaces, their tabs without editor text, and the first pane path of each server", () => {
    vi.useFakeTimers({ now: 1_700_000_000_000 });
    useAppStore.setState({
      workspaces: [
        workspace("w1", "web", [
          tab("t1", "terminal"),
          tab("t2", "editor", { filePath: "/etc/hosts", fileContent: "secret text", isModified: true }),
        ]),
        workspace("w2", "db"),
      ],
      activeWorkspaceId: "w1",
      sftpSessions: new Map([
        ["other", pane("db", "other", "/var/lib", "/home/ada/db")],
        ["s-a", pane("web", "s-a", "/srv/www", "/home/ada")],
        ["s-b", pane("web", "s-b", "/tmp", "/tmp")],
      ]),
    });
    persistWorkspaces();
    expect(stored()).toEqual({
      version: 1,
      workspaces: [
        {
          id: "w1",
          serverId: "web",
          serverName: "web",
          tabs: [
            { id: "t1", sessionId: "s-t1", title: "t1", type: "terminal" },
            { id: "t2", sessionId: "s-t2", title: "t2", type: "editor", filePath: "/etc/hosts" },
          ],
          activeTabId: "t1",
          splitMode: "none",
          sftpState: { remotePath: "/srv/www", localPath: "/home/ada" },
        },
        {
          id: "w2",
          serverId: "db",
          serverName: "db",
          tabs: [],
          activeTabId: null,
          splitMode: "none",
          sftpState: { remotePath: "/var/lib", localPath: "/home/ada/db" },
        },
      ],
      activeWorkspaceId: "w1",
      timestamp: 1_700_000_000_000,
      profileName: "Ada",
    });
    expect(localStorage.getItem(keys.workspaces)).not.toContain("secret text");
  });

  it("reads as absent when of another version or not a document", () => {
    for (const text of ['{"version":2,"workspaces":[]}', "{not json", "[]", '{"version":1}']) {
      localStorage.setItem(keys.workspaces, text);
      expect(readDocument(), text).toBeNull();
    }
    useAppStore.setState({ workspaces: [workspace("w1", "web", [tab("t1", "terminal")])] });
    persistWorkspaces();
    expect(readDocument()).toEqual(stored());
  });

  it("is not written while logged out, so the login screen cannot wipe what the next login restores", () => {
    save([savedWs("w1", "web", [])]);
    const before = localStorage.getItem(keys.workspaces);
    useAppStore.setState({ isAuthenticated: false });
    persistWorkspaces();
    expect(localStorage.getItem(keys.workspaces)).toBe(before);
  });

  it("is saved 500 ms after the last change of workspaces, active id or panes", () => {
    vi.useFakeTimers();
    const stop = startWorkspaceAutosave();
    const s = useAppStore.getState();

    s.addWorkspace(workspace("w1", "web"));
    vi.advanceTimersByTime(400);
    s.setSftpSession("s1", pane("web", "s1", "/a", ""));
    vi.advanceTimersByTime(400);
    s.setActiveWorkspace(null);
    vi.advanceTimersByTime(499);
    expect(localStorage.getItem(keys.workspaces)).toBeNull();
    vi.advanceTimersByTime(1);
    expect(stored().workspaces[0].sftpState).toEqual({ remotePath: "/a", localPath: "" });
    expect(stored().activeWorkspaceId).toBeNull();

    // Changes elsewhere in the store do not schedule a save.
    localStorage.clear();
    s.addLog("info", "hello");
    s.toggleTheme();
    vi.advanceTimersByTime(1000);
    expect(localStorage.getItem(keys.workspaces)).toBeNull();

    // A save pending when autosave stops is dropped.
    s.addWorkspace(workspace("w2", "db"));
    stop();
    vi.advanceTimersByTime(1000);
    expect(localStorage.getItem(keys.workspaces)).toBeNull();
  });

  it("is written at once by persistWorkspaces", () => {
    vi.useFakeTimers();
    const stop = startWorkspaceAutosave();
    useAppStore.getState().addWorkspace(workspace("w1", "web"));
    persistWorkspaces();
    expect(stored().workspaces.map((w: PersistedWorkspace) => w.id)).toEqual(["w1"]);
    stop();
  });
});

describe("cd command for a restored terminal", () => {
  type ExecFileSync = (file: string, args: string[], options: { encoding: "utf8" }) => string;
  let execFileSync: ExecFileSync;
  beforeAll(async () => {
    // The test runner's own module; kept out of the page's type world.
    const childProcess: string = "node:child_process";
    ({ execFileSync } = (await import(/* @vite-ignore */ childProcess)) as { execFileSync: ExecFileSync });
  });

  it.each([
    "/srv/www",
    "/home/ada/it's here",
    "/tmp/$(touch pwned)`id`;rm -rf ~ && echo",
    "/x/'; echo injected; '",
    "/weird/\\back slash/*?[a]",
    "/ünïcödé/目录",
  ])("quotes %s so a POSIX shell reads it back as one word", (path) => {
    const command = cdCommand(path);
    expect(command.startsWith("cd '")).toBe(true);
    expect(command.endsWith("'\n")).toBe(true);
    // The same argument printed by a real shell comes back unchanged.
    const word = command.slice(3, -1);
    expect(execFileSync("sh", ["-c", `printf %s ${word}`], { encoding: "utf8" })).toBe(path);
  });
});

describe("restoration", () => {
  let sessions: number;
  let bridge: ReturnType<typeof installFakeBridge>;

  function install(overrides: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
    sessions = 0;
    bridge = installFakeBridge({
      get_server: ({ id }) => server(id as string, `${id}`),
      ssh_connect: () => `ssh-${++sessions}`,
      ssh_send_input: () => null,
      sftp_list_directory: () => [],
      read_remote_file: ({ path }) => `contents of ${path}`,
      ...overrides,
    });
  }

  const sent = () =>
    bridge.calls
      .filter((c) => c.cmd === "ssh_send_input")
      .map((c) => [c.args.sessionId, new TextDecoder().decode(new Uint8Array(c.args.data as number[]))]);

  beforeEach(() => install());

  it.each([
    ["nothing saved", () => undefined, "info: No workspaces to restore"],
    ["an empty list", () => save([]), "info: No workspaces to restore"],
    ["another version", () => save([savedWs("w", "web", [])], { version: 2 }), "info: No workspaces to restore"],
    [
      "8 days old",
      () => save([savedWs("w", "web", [])], { timestamp: Date.now() - 8 * DAY }),
      "info: Workspace data is stale (>7 days), skipping restoration",
    ],
    [
      "8 days old and another profile's",
      () => save([savedWs("w", "web", [])], { timestamp: Date.now() - 8 * DAY, profileName: "Bob" }),
      "info: Workspace data belongs to a different profile, skipping restoration",
    ],
  ])("with %s restores nothing", async (_, prepare, message) => {
    prepare();
    const before = localStorage.getItem(keys.workspaces);
    await attemptRestoration();
    expect(logTexts()).toEqual([message]);
    expect(bridge.calls).toEqual([]);
    expect(useAppStore.getState().workspaces).toEqual([]);
    // The other profile's (or old) document is left as it was until something changes.
    expect(localStorage.getItem(keys.workspaces)).toBe(before);
  });

  it("skips deleted and unavailable servers and fails unreachable ones, restoring the rest in order", async () => {
    useAppStore.setState({ servers: [server("web", "Web"), server("db", "DB"), server("gone", "G"), server("down", "D")] });
    install({
      get_server: ({ id }) => {
        if (id === "gone") throw "Server not found";
        return server(id as string, "x");
      },
      ssh_connect: ({ serverId }) => {
        if (serverId === "down") throw "Connection refused";
        return `ssh-${++sessions}`;
      },
    });
    save([
      savedWs("w-deleted", "deleted", [savedTab("t0", "terminal")]),
      savedWs("w-web", "web", [savedTab("t1", "terminal")]),
      savedWs("w-gone", "gone", [savedTab("t2", "terminal")]),
      savedWs("w-down", "down", [savedTab("t3", "terminal")]),
      savedWs("w-db", "db", [savedTab("t4", "insights")]),
    ]);
    await attemptRestoration();

    expect(logTexts()).toEqual([
      "info: Attempting to restore 5 workspace(s)",
      "warning: Server deleted box no longer exists, skipping workspace",
      "success: Restored workspace for web box",
      "warning: Server gone box is not available, skipping workspace",
      "error: Failed to restore workspace for down box",
      "error: Failed to connect to server: Connection refused",
      "success: Restored workspace for db box",
    ]);
    const { workspaces, activeWorkspaceId } = useAppStore.getState();
    expect(workspaces.map((w) => [w.id, w.serverName, w.tabs.map((t) => [t.id, t.type, t.sessionId])])).toEqual([
      ["w-web", "web box", [["t1", "terminal", "ssh-1"]]],
      ["w-db", "db box", [["t4", "insights", "ssh-2"]]],
    ]);
    expect(activeWorkspaceId).toBe("w-db");
    // The restored list is saved once restoration is over.
    expect(stored().workspaces.map((w: PersistedWorkspace) => w.id)).toEqual(["w-web", "w-db"]);
  });

  it("gives every terminal tab its own session and sends each the quoted cd to the saved path", async () => {
    const path = "/srv/it's $(reboot)";
    save([
      savedWs("w", "web", [savedTab("a", "terminal"), savedTab("b", "terminal"), savedTab("c", "terminal")], {
        activeTabId: "b",
        sftpState: { remotePath: path, localPath: "/home/ada" },
      }),
    ]);
    await attemptRestoration();

    const [w] = useAppStore.getState().workspaces;
    expect(w.tabs.map((t) => [t.id, t.title, t.sessionId])).toEqual([
      ["a", "a", "ssh-1"],
      ["b", "b", "ssh-2"],
      ["c", "c", "ssh-3"],
    ]);
    expect(w.activeTabId).toBe("b");
    const cd = "cd '/srv/it'\\''s $(reboot)'\n";
    expect(sent()).toEqual([
      ["ssh-1", cd],
      ["ssh-2", cd],
      ["ssh-3", cd],
    ]);
    // No file-manager tab came back, so no pane is restored for the path.
    expect(bridge.names()).not.toContain("sftp_list_directory");
  });

  it("sends no cd for a path with control characters, which the terminal would act on before the shell", async () => {
    save([savedWs("w", "web", [savedTab("a", "terminal")], { sftpState: { remotePath: "/x\u0003reboot\n", localPath: "" } })]);
    await attemptRestoration();
    expect(sent()).toEqual([]);
    expect(useAppStore.getState().workspaces[0].tabs).toHaveLength(1);
  });

  it("re-reads editor files on their own session, restores the pane on the file-manager tab, and collects tab failures", async () => {
    install({
      read_remote_file: ({ path }) => {
        if (path === "/locked") throw "Permission denied";
        return `contents of ${path}`;
      },
      ssh_send_input: () => {
        throw "channel closed";
      },
    });
    save([
      savedWs(
        "w",
        "web",
        [
          savedTab("term", "terminal"),
          savedTab("notes", "editor", { filePath: "/etc/notes" }),
          savedTab("locked", "editor", { filePath: "/locked" }),
          savedTab("files", "filemanager"),
        ],
        { activeTabId: "locked", sftpState: { remotePath: "/srv", localPath: "/home/ada" } },
      ),
    ]);
    await attemptRestoration();

    const [w] = useAppStore.getState().workspaces;
    expect(w.tabs.map(anyTab).map((t) => [t.id, t.sessionId, t.fileContent, t.isModified])).toEqual([
      ["term", "ssh-1", undefined, undefined],
      ["notes", "ssh-2", "contents of /etc/notes", false],
      // The failed editor handed its session (ssh-3) on to the next tab.
      ["files", "ssh-3", undefined, undefined],
    ]);
    expect(w.activeTabId).toBe("term");
    expect(bridge.calls.find((c) => c.cmd === "sftp_list_directory")?.args).toEqual({ sessionId: "ssh-3", path: "/srv" });
    expect(useAppStore.getState().sftpSessions.get("ssh-3")).toMatchObject({
      serverId: "web",
      sessionId: "ssh-3",
      remotePath: "/srv",
      localPath: "/home/ada",
      remoteFiles: [],
    });
    expect(logTexts().slice(1)).toEqual([
      'warning: Failed to restore tab "locked": Permission denied',
      "success: Restored workspace for web box",
    ]);
  });

  it("creates a default terminal when no tab comes back, and warns when the saved path is gone", async () => {
    install({
      read_remote_file: () => {
        throw "No such file";
      },
      sftp_list_directory: () => {
        throw "No such file";
      },
    });
    save([
      savedWs("w", "web", [savedTab("ed", "editor", { filePath: "/gone.txt" })], {
        sftpState: { remotePath: "/gone", localPath: "" },
      }),
    ]);
    await attemptRestoration();

    const [w] = useAppStore.getState().workspaces;
    expect(w.tabs).toEqual([{ id: expect.stringMatching(/^tab-\d+$/), sessionId: "ssh-1", title: "Terminal", type: "terminal" }]);
    expect(w.activeTabId).toBe(w.tabs[0].id);
    expect(bridge.names().filter((n) => n === "ssh_connect")).toHaveLength(1);
    expect(logTexts().slice(1)).toEqual([
      'warning: Failed to restore tab "ed": No such file',
      "warning: No tabs could be restored, created default terminal tab",
      "success: Restored workspace for web box",
    ]);
  });

  it("reports a tab whose own connect fails and restores the others", async () => {
    install({
      ssh_connect: () => {
        if (++sessions === 2) throw "Too many sessions";
        return `ssh-${sessions}`;
      },
    });
    save([savedWs("w", "web", [savedTab("a", "terminal"), savedTab("b", "terminal"), savedTab("c", "terminal")])]);
    await attemptRestoration();
    expect(useAppStore.getState().workspaces[0].tabs.map((t) => [t.id, t.sessionId])).toEqual([
      ["a", "ssh-1"],
      ["c", "ssh-3"],
    ]);
    expect(logTexts()).toContain('warning: Failed to restore tab "b": Too many sessions');
  });

  it("brings back every kind of tab it saved, and saves them again the same way", async () => {
    useAppStore.setState({
      workspaces: [
        workspace("w", "web", [
          tab("term", "terminal"),
          tab("files", "filemanager", { username: "web-user" }),
          tab("ins", "insights"),
          tab("tools", "tools"),
          tab("ed", "editor", { filePath: "/etc/hosts", fileContent: "old", isModified: true }),
        ]),
      ],
      activeWorkspaceId: "w",
      sftpSessions: new Map([["s-files", pane("web", "s-files", "/srv/www", "/home/ada")]]),
    });
    persistWorkspaces();
    const first = stored();
    useAppStore.setState({ workspaces: [], activeWorkspaceId: null, sftpSessions: new Map() });

    await attemptRestoration();
    const [w] = useAppStore.getState().workspaces;
    expect(w.tabs.map(anyTab).map((t) => [t.id, t.type, t.filePath, t.fileContent, t.isModified])).toEqual([
      ["term", "terminal", undefined, undefined, undefined],
      ["files", "filemanager", undefined, undefined, undefined],
      ["ins", "insights", undefined, undefined, undefined],
      ["tools", "tools", undefined, undefined, undefined],
      ["ed", "editor", "/etc/hosts", "contents of /etc/hosts", false],
    ]);
    // Sessions are new after a restore; everything else is saved as it was.
    const withoutSessions = (doc: PersistedWorkspaces) =>
      doc.workspaces.map((saved) => ({ ...saved, tabs: saved.tabs.map((t) => ({ ...t, sessionId: "" })) }));
    expect(withoutSessions(stored())).toEqual(withoutSessions(first));
  });

  it("ignores fields it no longer reads", async () => {
    const old = (fields: Record<string, unknown>) => fields as unknown as PersistedWorkspace["tabs"][number];
    save([
      {
        ...savedWs("w", "web", [
          old({ ...savedTab("term", "terminal"), isLocal: true, fileContent: "x", selectedRemoteFiles: ["a"] }),
          old({ ...savedTab("ed", "editor"), filePath: "/a", fileContent: "stale", isModified: true }),
          old({ ...savedTab("files", "filemanager"), username: "root", protocol: "ftp", selectedLocalFiles: ["b"] }),
        ]),
        sftpState: { remotePath: "/srv", localPath: "/l", selectedRemoteFiles: ["a"] } as PersistedWorkspace["sftpState"],
        selectedLocalFiles: [],
      } as PersistedWorkspace,
    ]);
    await attemptRestoration();
    const [w] = useAppStore.getState().workspaces;
    expect(w.tabs).toEqual([
      { id: "term", sessionId: "ssh-1", title: "term", type: "terminal" },
      { id: "ed", sessionId: "ssh-2", title: "ed", type: "editor", filePath: "/a", fileContent: "contents of /a", isModified: false },
      { id: "files", sessionId: "ssh-3", title: "files", type: "filemanager" },
    ]);
    expect(useAppStore.getState().sftpSessions.get("ssh-3")).toEqual({
      serverId: "web",
      sessionId: "ssh-3",
      remotePath: "/srv",
      localPath: "/l",
      remoteFiles: [],
      localFiles: [],
    });
  });

  it("makes the workspace that was active last time active again", async () => {
    save([savedWs("w1", "web", [savedTab("a", "terminal")]), savedWs("w2", "db", [savedTab("b", "terminal")])], {
      activeWorkspaceId: "w1",
    });
    await attemptRestoration();
    expect(useAppStore.getState().activeWorkspaceId).toBe("w1");
  });

  it("runs once when asked twice at the same time, and holds saves until it is done", async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    install({
      ssh_connect: async () => {
        await gate;
        return `ssh-${++sessions}`;
      },
    });
    save([savedWs("w1", "web", [savedTab("a", "terminal")])]);
    const before = localStorage.getItem(keys.workspaces);
    const first = attemptRestoration();
    const second = attemptRestoration();
    expect(second).toBe(first);
    // The page being hidden meanwhile must not replace the saved list with the empty store.
    persistWorkspaces();
    expect(localStorage.getItem(keys.workspaces)).toBe(before);
    release();
    await Promise.all([first, second]);
    expect(bridge.names().filter((n) => n === "ssh_connect")).toHaveLength(1);
    expect(useAppStore.getState().workspaces).toHaveLength(1);
  });

  it.each([
    ["logged out", () => useAppStore.getState().logout()],
    [
      "logged into another profile",
      () => {
        useAppStore.getState().logout();
        useAppStore.getState().setAuthenticated(true, "Bob");
      },
    ],
  ])("adds nothing once %s while connecting, and goes no further", async (_, leave) => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    install({
      ssh_connect: async () => {
        await gate;
        return `ssh-${++sessions}`;
      },
    });
    save([savedWs("w1", "web", [savedTab("a", "terminal")]), savedWs("w2", "db", [savedTab("b", "terminal")])]);
    const restoring = attemptRestoration();
    await vi.waitFor(() => expect(bridge.names()).toContain("ssh_connect"));
    leave();
    release();
    await restoring;
    expect(useAppStore.getState().workspaces).toEqual([]);
    expect(bridge.names().filter((n) => n === "ssh_connect")).toHaveLength(1);
    expect(logTexts().filter((l) => l.startsWith("success"))).toEqual([]);
  });

  it("leaves the local workspace alone and never ends a session", async () => {
    save([savedWs("wl", "local", [savedTab("lt", "local-terminal")]), savedWs("w", "web", [savedTab("a", "terminal")])]);
    await attemptRestoration();
    expect(useAppStore.getState().workspaces.map((w) => w.id)).toEqual(["w"]);
    expect(logTexts().some((l) => l.includes("localhost") || l.includes("local box"))).toBe(false);
    expect(bridge.names().filter((n) => endingCommands.includes(n))).toEqual([]);
  });
});
