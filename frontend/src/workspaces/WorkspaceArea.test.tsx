import { act, fireEvent, render as renderPlain, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { type ReactElement, type ReactNode, useEffect } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { CloseWorkspaceDialog } from "../components/CloseWorkspaceDialog";
import { type FeatureViews, FeatureViewsContext, type TerminalViewProps, type FileManagerViewProps } from "../components/featureViews";
import { useAppStore } from "../store/appStore";
import { installFakeBridge } from "../test/fakeBridge";
import { setEditorDraft } from "../store/editorDrafts";
import { endingCommands, logTexts, resetStore, server, tab, toastTexts, workspace } from "../test/workspaceFixtures";
import { WorkspaceArea } from "./WorkspaceArea";
import { WorkspaceView } from "./WorkspaceView";

// jsdom lays nothing out and has no scrollIntoView of its own; the tab strip calls it.
Element.prototype.scrollIntoView ??= () => {};

const mounts = { count: 0 };

const views: FeatureViews = {
  TerminalView: (props: TerminalViewProps) => {
    useEffect(() => {
      mounts.count++;
    }, []);
    return (
      <div
        data-testid={`terminal-${props.sessionId}`}
        data-workspace={props.workspaceId}
        data-local={String(!!props.isLocal)}
        data-active={String(props.isActive)}
      >
        <textarea aria-label={`input ${props.sessionId}`} />
      </div>
    );
  },
  ServerForm: ({ onClose }: { onClose: () => void }) => (
    <div role="dialog" aria-label="Server form">
      <button onClick={onClose}>Cancel</button>
    </div>
  ),
  FileManagerView: (props: FileManagerViewProps) => <div data-testid={`files-${props.sessionId}`} data-tab={props.tabId} />,
  EditorView: (props) => <div data-testid={`editor-${props.tabId}`} data-content={props.fileContent} />,
  ExternalFilesList: () => null,
  SyncConfirmationInline: () => null,
  ToolsDashboard: (props) => <p>{`tools ${props.sessionId || "-"} ${props.serverId} local=${props.isLocal}`}</p>,
  InsightsDashboard: (props) => {
    if (props.sessionId === "broken") throw new Error("chart exploded");
    return <p>{`insights ${props.sessionId} ${props.serverId} active=${props.isActive}`}</p>;
  },
};
const withViews = ({ children }: { children: ReactNode }) => <FeatureViewsContext value={views}>{children}</FeatureViewsContext>;
const render = (ui: ReactElement) => renderPlain(ui, { wrapper: withViews });

const web = server("web", "Web");
const state = () => useAppStore.getState();
const ctrlTab = () => fireEvent.keyDown(window, { key: "Tab", ctrlKey: true });

let sessions = 0;
function install(overrides: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  sessions = 0;
  return installFakeBridge({
    ssh_connect: () => `ssh-${++sessions}`,
    local_shell_start: () => `local-${++sessions}`,
    write_remote_file: () => null,
    ...overrides,
  });
}

beforeEach(() => {
  resetStore([web]);
  mounts.count = 0;
});

describe("the work area without a workspace", () => {
  it("welcomes a user without servers and opens the server form or a local terminal", async () => {
    const bridge = install();
    resetStore([]);
    render(<WorkspaceArea />);
    expect(screen.getByRole("heading", { name: "Welcome to Orvane" })).toBeInTheDocument();
    expect(screen.getByText("Get started by adding a server or opening a local terminal")).toBeInTheDocument();

    await userEvent.click(screen.getByRole("button", { name: "Add Server" }));
    await userEvent.click(within(screen.getByRole("dialog", { name: "Server form" })).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();

    await userEvent.click(screen.getByRole("button", { name: "Voderir Local Terminal" }));
    const terminal = await screen.findByTestId("terminal-local-1");
    expect(terminal).toBeVisible();
    expect(terminal.dataset.local).toBe("true");
    expect(bridge.names()).toEqual(["local_shell_start"]);
    expect(screen.queryByText("Welcome to Orvane")).not.toBeInTheDocument();
  });

  it("asks a user with servers to pick one, also after the active workspace was closed", async () => {
    useAppStore.setState({ workspaces: [workspace("w", "web")], activeWorkspaceId: null });
    render(<WorkspaceArea />);
    expect(screen.getByRole("heading", { name: "No Active Workspace" })).toBeInTheDocument();
    expect(screen.getByText("Voderir to a server or open a local terminal to begin")).toBeInTheDocument();
    expect(screen.getByText("Use the sidebar to connect to servers")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Open Local Terminal" })).toBeInTheDocument();
  });
});

describe("workspaces and their tabs", () => {
  it("keeps every tab of every workspace mounted and shows only the active tab of the active workspace", async () => {
    install();
    useAppStore.setState({
      workspaces: [
        { ...workspace("a", "web", [tab("a1", "terminal"), tab("a2", "terminal")], "Web"), activeTabId: "a2" },
        workspace("b", "db", [tab("b1", "terminal"), tab("b2", "filemanager", { title: "Files" })], "DB"),
      ],
      activeWorkspaceId: "a",
    });
    render(<WorkspaceArea />);
    const visible = () =>
      ["s-a1", "s-a2", "s-b1"].filter((id) => screen.getByTestId(`terminal-${id}`).dataset.active === "true");
    expect(visible()).toEqual(["s-a2"]);
    expect(screen.getByTestId("terminal-s-a2")).toBeVisible();
    expect(screen.getByTestId("terminal-s-a1")).not.toBeVisible();
    expect(screen.getByTestId("terminal-s-b1")).not.toBeVisible();

    ctrlTab();
    expect(state().activeWorkspaceId).toBe("b");
    expect(visible()).toEqual(["s-b1"]);
    expect(screen.getByTestId("terminal-s-b1")).toBeVisible();

    await userEvent.click(screen.getByRole("tab", { name: /Files/ }));
    expect(visible()).toEqual([]);
    expect(screen.getByTestId("files-s-b2")).toBeVisible();

    ctrlTab();
    expect(state().activeWorkspaceId).toBe("a");
    expect(logTexts()).toEqual(["info: Switched to workspace: DB", "info: Switched to workspace: Web"]);
    // Switching showed and hid views; none was mounted again.
    expect(mounts.count).toBe(3);
  });

  it("puts the focus into the shown tab after Ctrl+Tab, or on the tab when its content takes none", async () => {
    useAppStore.setState({
      workspaces: [
        workspace("a", "web", [tab("a1", "terminal")], "Web"),
        workspace("b", "db", [tab("b1", "terminal"), tab("b2", "filemanager", { title: "Files" })], "DB"),
      ],
      activeWorkspaceId: "a",
    });
    render(<WorkspaceArea />);
    ctrlTab();
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "input s-b1" })));

    act(() => state().setActiveTab("b", "b2"));
    ctrlTab();
    ctrlTab();
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("tab", { name: /Files/ })));
  });

  it("ignores Ctrl+Tab with a single workspace and in other apps", () => {
    useAppStore.setState({ workspaces: [workspace("a", "web")], activeWorkspaceId: "a" });
    render(<WorkspaceArea />);
    ctrlTab();
    expect(state().activeWorkspaceId).toBe("a");

    useAppStore.setState({ workspaces: [workspace("a", "web"), workspace("b", "db")], activeApp: "vaultq7" });
    ctrlTab();
    expect(state().activeWorkspaceId).toBe("a");
    expect(logTexts()).toEqual([]);
  });

  it("shows the server and its host in the footer", () => {
    useAppStore.setState({
      workspaces: [workspace("a", "web", [], "Web"), workspace("b", "deleted", [], "Old"), workspace("l", "local", [], "localhost")],
    });
    const { rerender } = render(<WorkspaceView workspaceId="a" />);
    expect(screen.getByRole("contentinfo")).toHaveTextContent(/^WebWeb\.example\.orgClose Workspace$/i);
    rerender(<WorkspaceView workspaceId="b" />);
    expect(screen.getByRole("contentinfo")).toHaveTextContent(/^OldUnknownClose Workspace$/);
    rerender(<WorkspaceView workspaceId="l" />);
    expect(screen.getByRole("contentinfo")).toHaveTextContent(/^localhostClose Workspace$/);
    rerender(<WorkspaceView workspaceId="nope" />);
    expect(screen.getByText("Workspace not found")).toBeInTheDocument();
  });

  it("renders each kind of tab", () => {
    useAppStore.setState({
      workspaces: [
        workspace("w", "web", [
          tab("ins", "insights", { title: "Insights" }),
          tab("tools", "tools", { title: "Tools" }),
          tab("localTools", "tools", { title: "Tools", sessionId: "", isLocal: true }),
          tab("noFile", "editor", { title: "Untitled" }),
          tab("odd", "weird" as never),
        ]),
      ],
    });
    render(<WorkspaceView workspaceId="w" />);
    for (const [id, text] of [
      ["ins", "insights s-ins web active=true"],
      ["tools", "tools s-tools web local=false"],
      ["localTools", "tools - web local=true"],
      ["noFile", "No file selected"],
      ["odd", "Unknown tab type"],
    ]) {
      act(() => state().setActiveTab("w", id));
      expect(screen.getByRole("tabpanel")).toHaveTextContent(text);
    }
  });
});

describe("dashboards", () => {
  it("gives tools in the local workspace the local flag", () => {
    useAppStore.setState({ workspaces: [workspace("l", "local", [tab("t", "tools", { sessionId: "" })], "localhost")] });
    render(<WorkspaceView workspaceId="l" />);
    expect(screen.getByRole("tabpanel")).toHaveTextContent("tools - local local=true");
  });

  it("keeps a failing dashboard inside its own tab, and stops polling in hidden tabs", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    useAppStore.setState({
      workspaces: [workspace("w", "web", [tab("bad", "insights", { sessionId: "broken" }), tab("ok", "insights")])],
    });
    render(<WorkspaceView workspaceId="w" />);
    const [bad, ok] = screen.getAllByRole("tabpanel", { hidden: true });
    expect(bad).toHaveTextContent("Something went wrong");
    expect(bad).toHaveTextContent("chart exploded");
    expect(ok).toHaveTextContent("insights s-ok web active=false");
    act(() => state().setActiveTab("w", "ok"));
    expect(ok).toHaveTextContent("active=true");
  });
});

describe("the tab bar", () => {
  beforeEach(() => useAppStore.setState({ workspaces: [workspace("w", "web", [], "Web")], activeWorkspaceId: "w" }));

  it("offers an empty workspace's choices, with Opening... while the session is on its way", async () => {
    let release!: (id: string) => void;
    install({ ssh_connect: () => new Promise<string>((resolve) => (release = resolve)) });
    render(<WorkspaceView workspaceId="w" />);
    expect(screen.getByRole("heading", { name: "Connected to Web" })).toBeInTheDocument();
    expect(screen.getByText("Choose what you'd like to open")).toBeInTheDocument();
    for (const name of ["Terminal", "SFTP Browser", "Insights"]) expect(screen.getByRole("button", { name })).toBeEnabled();

    await userEvent.click(screen.getByRole("button", { name: "Terminal" }));
    expect(screen.getByRole("button", { name: "Opening..." })).toBeDisabled();
    await act(async () => release("ssh-9"));
    expect(await screen.findByTestId("terminal-ssh-9")).toBeVisible();
    expect(screen.getByRole("tab", { name: "Terminal 1" })).toHaveAttribute("aria-selected", "true");
  });

  it("opens the New Tab menu, closes it on an outside click, and opens the chosen kind", async () => {
    const bridge = install();
    render(
      <>
        <p>outside</p>
        <WorkspaceView workspaceId="w" />
      </>,
    );
    await userEvent.click(screen.getByRole("button", { name: "New Tab" }));
    const items = screen.getAllByRole("menuitem").map((i) => i.textContent);
    expect(items).toEqual([
      "TerminalOpen SSH terminal",
      "SFTP BrowserBrowse remote files",
      "Server InsightsMonitor server metrics",
      "ToolsPort forwarding, SSH keys, passwords",
    ]);
    await userEvent.click(screen.getByText("outside"));
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();

    await userEvent.click(screen.getByRole("button", { name: "New Tab" }));
    await userEvent.click(screen.getByRole("menuitem", { name: /SFTP Browser/ }));
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
    await screen.findByRole("tab", { name: "Files" });
    expect(bridge.calls).toEqual([{ cmd: "ssh_connect", args: { serverId: "web" } }]);

    await userEvent.click(screen.getByRole("button", { name: "Tools" }));
    await screen.findByRole("tab", { name: "Tools" });
  });

  it("marks modified tabs and closes tabs without ending their sessions", async () => {
    const bridge = install();
    useAppStore.setState({
      workspaces: [workspace("w", "web", [tab("t", "terminal", { title: "Terminal 1" }), tab("e", "editor", { title: "a.txt", isModified: true })], "Web")],
    });
    render(<WorkspaceView workspaceId="w" />);
    expect(screen.getByRole("tab", { name: "a.txt •" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Close a.txt" }));
    await userEvent.click(screen.getByRole("button", { name: "Close Terminal 1" }));
    expect(state().workspaces[0].tabs).toEqual([]);
    expect(screen.getByRole("heading", { name: "Connected to Web" })).toBeInTheDocument();
    expect(bridge.calls.filter((c) => endingCommands.includes(c.cmd))).toEqual([]);
  });

  it("asks before closing a modified editor with a file, and saves the editor's text", async () => {
    const bridge = install();
    useAppStore.setState({
      workspaces: [
        workspace("w", "web", [
          tab("e1", "editor", { title: "hosts", filePath: "/etc/hosts", isModified: true, fileContent: "old" }),
          tab("e2", "editor", { title: "motd", filePath: "/etc/motd", isModified: true }),
        ]),
      ],
    });
    setEditorDraft("e1", "new text");
    render(<WorkspaceView workspaceId="w" />);

    await userEvent.click(screen.getByRole("button", { name: "Close hosts" }));
    const dialog = screen.getByRole("dialog", { name: "Unsaved Changes" });
    expect(dialog).toHaveTextContent("The file /etc/hosts has unsaved changes. Do you want to save them before closing?");
    await userEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(state().workspaces[0].tabs).toHaveLength(2);

    await userEvent.click(screen.getByRole("button", { name: "Close hosts" }));
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(state().workspaces[0].tabs.map((t) => t.id)).toEqual(["e2"]));
    expect(bridge.calls).toEqual([
      { cmd: "write_remote_file", args: { sessionId: "s-e1", path: "/etc/hosts", content: "new text" } },
    ]);
    expect(logTexts()).toEqual(["success: Saved file: /etc/hosts"]);

    await userEvent.click(screen.getByRole("button", { name: "Close motd" }));
    await userEvent.click(screen.getByRole("button", { name: "Don't Save" }));
    expect(state().workspaces[0].tabs).toEqual([]);
  });

  it("keeps the tab when saving fails", async () => {
    install({
      write_remote_file: () => {
        throw "Permission denied";
      },
    });
    useAppStore.setState({
      workspaces: [workspace("w", "web", [tab("e1", "editor", { title: "hosts", filePath: "/etc/hosts", isModified: true })])],
    });
    setEditorDraft("e1", "x");
    render(<WorkspaceView workspaceId="w" />);
    await userEvent.click(screen.getByRole("button", { name: "Close hosts" }));
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(state().workspaces[0].tabs).toHaveLength(1);
    expect(logTexts()).toEqual(["error: Failed to save file: Permission denied"]);
  });

  it("numbers new terminals by the tabs present, past any number an open tab already has", async () => {
    install();
    const cases: { tabs: string[]; expected: string }[] = [
      { tabs: [], expected: "Terminal 1" },
      { tabs: ["Terminal 2"], expected: "Terminal 3" },
      { tabs: ["Terminal 1", "Terminal 2", "Terminal 3"], expected: "Terminal 4" },
      { tabs: ["Terminal 1", "Files", "Terminal 3"], expected: "Terminal 4" },
      { tabs: ["Files", "Terminal 3"], expected: "Terminal 4" },
      { tabs: ["Files", "Tools"], expected: "Terminal 3" },
    ];
    for (const { tabs, expected } of cases) {
      useAppStore.setState({
        workspaces: [workspace("w", "web", tabs.map((title, i) => tab(`t${i}`, title === "Files" ? "filemanager" : title === "Tools" ? "tools" : "terminal", { title })), "Web")],
      });
      const view = render(<WorkspaceView workspaceId="w" />);
      if (tabs.length === 0) await userEvent.click(screen.getByRole("button", { name: "Terminal" }));
      else {
        await userEvent.click(screen.getByRole("button", { name: "New Tab" }));
        await userEvent.click(screen.getByRole("menuitem", { name: /Terminal/ }));
      }
      await waitFor(() => expect(state().workspaces[0].tabs).toHaveLength(tabs.length + 1));
      expect(state().workspaces[0].tabs.at(-1)?.title).toBe(expected);
      view.unmount();
    }
  });

  it("gives a new local terminal a title no open local terminal has", async () => {
    install();
    useAppStore.setState({
      workspaces: [workspace("l", "local", [tab("x", "local-terminal", { title: "Local Terminal 3" }), tab("y", "tools", { title: "Tools" })], "localhost")],
    });
    render(<WorkspaceView workspaceId="l" />);
    await userEvent.click(screen.getByRole("button", { name: "New Local Terminal" }));
    expect(await screen.findByRole("tab", { name: "Local Terminal 4" })).toHaveAttribute("aria-selected", "true");
  });

  it("brings the active tab into view whenever another tab becomes active, each tab whole or hidden", async () => {
    // jsdom lays nothing out: a strip 250 px wide whose tabs are 98 px wide and 100 px apart.
    const box = (left: number, width: number) => ({ left, right: left + width, top: 0, bottom: 30, width, height: 30, x: left, y: 0 }) as DOMRect;
    const inStrip = (el: Element) => el.parentElement?.getAttribute("role") === "tablist";
    const spies = [
      vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
        if (this.getAttribute("role") === "tablist") return box(0, 250);
        if (!inStrip(this)) return box(0, 0);
        return box([...this.parentElement!.children].indexOf(this) * 100 - this.parentElement!.scrollLeft, 98);
      }),
      vi.spyOn(Element.prototype, "getClientRects").mockImplementation(function (this: Element) {
        return (inStrip(this) ? [this.getBoundingClientRect()] : []) as unknown as DOMRectList;
      }),
      vi.spyOn(Element.prototype, "clientWidth", "get").mockImplementation(function (this: Element) {
        return this.getAttribute("role") === "tablist" ? 250 : 0;
      }),
    ];
    install();
    const many = Array.from({ length: 12 }, (_, i) => tab(`t${i + 1}`, "terminal", { title: `Terminal ${i + 1}` }));
    useAppStore.setState({ workspaces: [{ ...workspace("w", "web", many, "Web"), activeTabId: "t1" }] });
    render(<WorkspaceView workspaceId="w" />);
    const strip = screen.getByRole("tablist");
    const shown = () => [...strip.children].filter((t) => !t.hasAttribute("data-strip-hidden")).map((t) => t.textContent);
    expect(shown()).toEqual(["Terminal 1", "Terminal 2"]);

    act(() => state().setActiveTab("w", "t12"));
    // The strip stops where a tab starts: the neighbour is whole, not cut.
    await waitFor(() => expect(shown()).toEqual(["Terminal 11", "Terminal 12"]));
    expect(strip.scrollLeft).toBe(1000);
    expect(screen.getByRole("button", { name: "Scroll tabs right" })).toBeDisabled();

    await userEvent.click(screen.getByRole("button", { name: "New Tab" }));
    await userEvent.click(screen.getByRole("menuitem", { name: /Terminal/ }));
    await waitFor(() => expect(shown()).toEqual(["Terminal 12", "Terminal 13"]));

    await userEvent.click(screen.getByRole("button", { name: "Scroll tabs left" }));
    expect(shown()).toEqual(["Terminal 11", "Terminal 12"]);
    spies.forEach((spy) => spy.mockRestore());
  });

  it("offers New Local Terminal in the local workspace", async () => {
    const bridge = install();
    useAppStore.setState({ workspaces: [workspace("l", "local", [], "localhost")] });
    render(<WorkspaceView workspaceId="l" />);
    expect(screen.queryByRole("button", { name: "New Tab" })).not.toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Open Terminal" }));
    await userEvent.click(await screen.findByRole("button", { name: "New Local Terminal" }));
    await screen.findByRole("tab", { name: "Local Terminal 2" });
    expect(bridge.names()).toEqual(["local_shell_start", "local_shell_start"]);
  });
});

describe("closing a workspace", () => {
  it.each([
    [[], "Are you sure you want to close the workspace \"Web\"?"],
    [[tab("t", "terminal")], "Are you sure you want to close the workspace \"Web\"?This will close 1 open tab."],
    [[tab("t", "terminal"), tab("f", "filemanager")], "This will close 2 open tabs."],
  ])("asks first and removes the workspace, leaving its sessions open (%#)", async (tabs, text) => {
    const bridge = install();
    useAppStore.setState({ workspaces: [workspace("w", "web", tabs, "Web"), workspace("x", "db")], activeWorkspaceId: "w" });
    render(<WorkspaceArea />);
    await userEvent.click(within(screen.getByRole("region", { name: "Web" })).getByRole("button", { name: "Close Workspace" }));
    const dialog = screen.getByRole("dialog", { name: "Close Workspace?" });
    expect(dialog).toHaveTextContent(text);

    await userEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(state().workspaces).toHaveLength(2);

    await userEvent.click(within(screen.getByRole("region", { name: "Web" })).getByRole("button", { name: "Close Workspace" }));
    await userEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Close Workspace" }));
    expect(state().workspaces.map((w) => w.id)).toEqual(["x"]);
    expect(state().activeWorkspaceId).toBeNull();
    expect(logTexts()).toEqual(["info: Closed workspace: Web"]);
    expect(screen.getByRole("heading", { name: "No Active Workspace" })).toBeInTheDocument();
    expect(bridge.calls.filter((c) => endingCommands.includes(c.cmd))).toEqual([]);
  });

  it("refuses while an editor tab is modified and names the files", async () => {
    useAppStore.setState({
      workspaces: [
        workspace("w", "web", [
          tab("e1", "editor", { filePath: "/etc/hosts", isModified: true }),
          tab("e2", "editor", { filePath: "/etc/fstab" }),
          tab("e3", "editor", { filePath: "/srv/app.conf", isModified: true }),
        ]),
      ],
    });
    const onClose = vi.fn();
    render(<CloseWorkspaceDialog workspaceId="w" onClose={onClose} />);
    await userEvent.click(screen.getByRole("button", { name: "Close Workspace" }));
    expect(state().workspaces).toHaveLength(1);
    expect(toastTexts()).toEqual(["warning: You have 2 unsaved file(s): /etc/hosts, /srv/app.conf"]);
    expect(logTexts()).toEqual([]);
    expect(onClose).toHaveBeenCalled();
  });
});
