import { beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "./appStore";
import { installFakeBridge } from "../test/fakeBridge";
import { connectToServer, openLocalTerminal, openTab, switchToNextWorkspace } from "./workspaceActions";
import { anyTab, logTexts, resetStore, server, tab, toastTexts, workspace } from "../test/workspaceFixtures";

const web = server("web", "Web");
const files = server("files", "Files box", "ftp");

let sessions = 0;
function install(overrides: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  sessions = 0;
  return installFakeBridge({
    ssh_connect: () => `ssh-${++sessions}`,
    local_shell_start: () => `local-${++sessions}`,
    ftp_connect: () => null,
    ...overrides,
  });
}

const state = () => useAppStore.getState();
const ws = (id: string) => state().workspaces.find((w) => w.id === id)!;

beforeEach(() => resetStore([web, files]));

describe("connecting to a server", () => {
  it("opens one FTP workspace and one connection however often the server is clicked", async () => {
    const bridge = install();
    await Promise.all([connectToServer(files), connectToServer(files)]);
    await connectToServer(files);

    expect(bridge.names()).toEqual(["ftp_connect"]);
    const [w] = state().workspaces;
    expect(state().workspaces).toHaveLength(1);
    const sessionId = bridge.calls[0].args.sessionId as string;
    expect(sessionId).toMatch(/^ftp-\d+$/);
    expect(bridge.calls[0].args.serverId).toBe("files");
    expect(w).toMatchObject({ id: expect.stringMatching(/^workspace-\d+$/), serverId: "files", serverName: "Files box" });
    expect(w.tabs).toEqual([
      {
        id: expect.stringMatching(/^tab-\d+$/),
        sessionId,
        title: "Files",
        type: "filemanager",
        username: "files-user",
        protocol: "ftp",
      },
    ]);
    expect(w.activeTabId).toBe(w.tabs[0].id);
    expect(logTexts()).toEqual(["success: Connected to FTP server: Files box", 'info: Switched to FTP workspace for "Files box"']);
    expect(toastTexts()).toEqual(["success: FTP connection established"]);
  });

  it("makes no workspace when the FTP connection fails", async () => {
    install({
      ftp_connect: () => {
        throw "FTP error: Connection refused";
      },
    });
    await connectToServer(files);
    expect(state().workspaces).toEqual([]);
    expect(toastTexts()).toEqual(["error: Failed to connect: FTP error: Connection refused"]);
  });

  it("makes no workspace when logged out while the FTP connection was made", async () => {
    let release!: () => void;
    install({ ftp_connect: () => new Promise<null>((resolve) => (release = () => resolve(null))) });
    const connecting = connectToServer(files);
    state().logout();
    release();
    await connecting;
    expect(state().workspaces).toEqual([]);
    expect(toastTexts()).toEqual([]);
    expect(logTexts()).toEqual([]);
  });

  it("gives an SSH server an empty workspace without connecting, and switches to it afterwards", async () => {
    const bridge = install();
    await connectToServer(web);
    useAppStore.getState().setActiveWorkspace(null);
    await connectToServer(web);
    expect(bridge.calls).toEqual([]);
    expect(state().workspaces).toEqual([
      { id: expect.stringMatching(/^workspace-\d+$/), serverId: "web", serverName: "Web", tabs: [], activeTabId: null, splitMode: "none" },
    ]);
    expect(state().activeWorkspaceId).toBe(state().workspaces[0].id);
    expect(logTexts()).toEqual(['info: Connected to "Web" - Choose what to open', 'info: Switched to workspace for "Web"']);
  });
});

describe("the local terminal", () => {
  it("creates the localhost workspace, then switches to its terminal instead of opening another", async () => {
    const bridge = install();
    useAppStore.setState({ activeApp: "vaultq7" });
    await openLocalTerminal();

    expect(state().activeApp).toBe("zazaduzi7");
    const [local] = state().workspaces;
    expect(local).toMatchObject({ id: expect.stringMatching(/^workspace-local-\d+$/), serverId: "local", serverName: "localhost" });
    expect(local.tabs).toEqual([
      { id: expect.stringMatching(/^tab-\d+$/), sessionId: "local-1", title: "Local Terminal 1", type: "local-terminal", isLocal: true },
    ]);
    expect(logTexts()).toEqual(["info: Created localhost workspace", "success: Local terminal opened"]);
    expect(toastTexts()).toEqual(["success: Local terminal opened"]);

    // Another tab in front, another workspace active: the terminal is brought back.
    state().addWorkspace(workspace("w", "web"));
    await openTab(local.id, "tools");
    await openLocalTerminal();
    expect(state().activeWorkspaceId).toBe(local.id);
    expect(ws(local.id).activeTabId).toBe(local.tabs[0].id);
    expect(logTexts().at(-1)).toBe("info: Switched to existing local terminal tab");
    expect(bridge.names()).toEqual(["local_shell_start"]);
  });

  it("opens a terminal in a local workspace that has only its Tools tab", async () => {
    install();
    const local = workspace("wl", "local", [tab("tools", "tools", { sessionId: "", isLocal: true })], "localhost");
    useAppStore.setState({ workspaces: [local] });
    await openLocalTerminal();
    expect(ws("wl").tabs.map((t) => t.title)).toEqual(["tools", "Local Terminal 2"]);
    expect(ws("wl").activeTabId).toBe(ws("wl").tabs[1].id);
  });

  it("reports a shell that cannot start", async () => {
    install({
      local_shell_start: () => {
        throw "No shell found";
      },
    });
    await openLocalTerminal();
    expect(state().workspaces[0].tabs).toEqual([]);
    expect(toastTexts()).toEqual(["error: Failed to open local terminal: No shell found"]);
    expect(logTexts()).toContain("error: Failed to open local terminal: No shell found");
  });
});

describe("opening tabs", () => {
  beforeEach(() => useAppStore.setState({ workspaces: [workspace("w", "web", [], "Web")], activeWorkspaceId: "w" }));

  it("gives each SSH tab its own session and numbers terminals when they are added", async () => {
    const bridge = install();
    await Promise.all([openTab("w", "terminal"), openTab("w", "sftp")]);
    await openTab("w", "insights");
    await openTab("w", "tools");
    await openTab("w", "terminal");

    expect(bridge.calls.map((c) => [c.cmd, c.args.serverId])).toEqual(Array(5).fill(["ssh_connect", "web"]));
    expect(ws("w").tabs.map(anyTab).map((t) => [t.title, t.type, t.sessionId, t.username])).toEqual([
      ["Terminal 1", "terminal", "ssh-1", undefined],
      ["Files", "filemanager", "ssh-2", "web-user"],
      ["Insights", "insights", "ssh-3", undefined],
      ["Tools", "tools", "ssh-4", undefined],
      ["Terminal 5", "terminal", "ssh-5", undefined],
    ]);
    const ids = ws("w").tabs.map((t) => t.id);
    expect(new Set(ids).size).toBe(5);
    for (const id of ids) expect(id).toMatch(/^tab-\d+$/);
    expect(logTexts()).toEqual([
      "success: Terminal opened for Web",
      "success: SFTP browser opened for Web",
      "success: Insights dashboard opened for Web",
      "success: Tools opened for Web",
      "success: Terminal opened for Web",
    ]);
  });

  it("takes the terminal number when the session arrives, not when it was asked for", async () => {
    let release!: (id: string) => void;
    install({ ssh_connect: () => new Promise<string>((resolve) => (release = resolve)) });
    const slow = openTab("w", "terminal");
    state().addTab("w", tab("other", "editor", { filePath: "/a" }));
    release("ssh-x");
    await slow;
    expect(ws("w").tabs.map((t) => t.title)).toEqual(["other", "Terminal 2"]);
  });

  it("switches to an existing insights or tools tab, and joins a request already on its way", async () => {
    const bridge = install();
    await Promise.all([openTab("w", "insights"), openTab("w", "insights")]);
    state().setActiveTab("w", null);
    await openTab("w", "insights");
    expect(bridge.names()).toEqual(["ssh_connect"]);
    expect(ws("w").tabs).toHaveLength(1);
    expect(ws("w").activeTabId).toBe(ws("w").tabs[0].id);
    expect(logTexts().at(-1)).toBe("info: Switched to existing insights dashboard");

    await openTab("w", "tools");
    await openTab("w", "tools");
    expect(logTexts().at(-1)).toBe("info: Switched to existing tools tab");
  });

  it.each([
    ["terminal", "Failed to open terminal"],
    ["sftp", "Failed to open SFTP browser"],
    ["insights", "Failed to open insights dashboard"],
    ["tools", "Failed to open tools"],
  ] as const)("refuses a %s tab once the session expired, and reports a failed connect", async (kind, failure) => {
    const bridge = install({
      ssh_connect: () => {
        throw "Authentication failed";
      },
    });
    useAppStore.setState({ sessionAlive: false });
    await openTab("w", kind);
    expect(bridge.calls).toEqual([]);
    expect(toastTexts()).toEqual(["error: Session expired. Please login again."]);
    expect(logTexts()).toEqual([`error: ${failure}: Session expired`]);

    useAppStore.setState({ sessionAlive: true, toasts: [], logs: [] });
    await openTab("w", kind);
    expect(ws("w").tabs).toEqual([]);
    expect(toastTexts()).toEqual([`error: ${failure}: Authentication failed`]);
    expect(logTexts()).toEqual([`error: ${failure}: Authentication failed`]);
  });

  it("opens local shells and local tools in the localhost workspace, without the session check", async () => {
    const bridge = install();
    useAppStore.setState({ sessionAlive: false, workspaces: [workspace("wl", "local", [], "localhost")] });
    await openTab("wl", "terminal");
    await openTab("wl", "tools");
    await openTab("wl", "terminal");
    expect(bridge.names()).toEqual(["local_shell_start", "local_shell_start"]);
    expect(ws("wl").tabs.map(anyTab).map((t) => [t.title, t.type, t.sessionId, t.isLocal])).toEqual([
      ["Local Terminal 1", "local-terminal", "local-1", true],
      ["Tools", "tools", "", true],
      ["Local Terminal 3", "local-terminal", "local-2", true],
    ]);
    expect(logTexts()).toEqual([
      "success: Local terminal opened",
      "info: Tools opened (local mode)",
      "success: Local terminal opened",
    ]);
    expect(toastTexts()).toEqual([]);
  });

  it("adds nothing when the workspace was closed while connecting", async () => {
    let release!: (id: string) => void;
    install({ ssh_connect: () => new Promise<string>((resolve) => (release = resolve)) });
    const opening = openTab("w", "terminal");
    state().removeWorkspace("w");
    release("ssh-1");
    await opening;
    expect(state().workspaces).toEqual([]);
    expect(logTexts()).toEqual([]);
  });
});

describe("switching and closing", () => {
  it("moves to the next workspace with wrap-around, and does nothing with one", () => {
    useAppStore.setState({ workspaces: [workspace("a", "web", [], "Web")], activeWorkspaceId: "a" });
    switchToNextWorkspace();
    expect(state().activeWorkspaceId).toBe("a");
    expect(logTexts()).toEqual([]);

    useAppStore.setState({ workspaces: [workspace("a", "web", [], "Web"), workspace("b", "db", [], "DB")] });
    switchToNextWorkspace();
    switchToNextWorkspace();
    expect(state().activeWorkspaceId).toBe("a");
    expect(logTexts()).toEqual(["info: Switched to workspace: DB", "info: Switched to workspace: Web"]);
  });
});
