import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../store/appStore";
import { keys } from "../store/storage";
import type { Workspace } from "../store/types";
import { installFakeBridge } from "../test/fakeBridge";
import { folder, server } from "./fixtures";
import { loadServersAndFolders } from "./loadServers";
import { Sidebar } from "./Sidebar";

vi.mock("../store/workspaceActions", () => ({ connectToServer: vi.fn(async () => undefined) }));
vi.mock("../components/CloseWorkspaceDialog", () => ({
  CloseWorkspaceDialog: ({ workspaceId, onClose }: { workspaceId: string; onClose: () => void }) => (
    <div role="dialog" aria-label="Close Workspace?">
      {workspaceId}
      <button onClick={onClose}>Cancel</button>
    </div>
  ),
}));

const workspace = (id: string, serverName: string, tabCount: number): Workspace => ({
  id,
  serverId: `srv-${id}`,
  serverName,
  tabs: Array.from({ length: tabCount }, (_, i) => ({ id: `${id}-t${i}`, sessionId: "", title: "t", type: "terminal" as const })),
  activeTabId: null,
  splitMode: "none",
});

function setWindowWidth(width: number) {
  Object.defineProperty(window, "innerWidth", { value: width, configurable: true, writable: true });
}

const listed = { list_servers: () => [server("s1", "web")], list_folders: () => [folder("f1", "Prod")] };
const messages = () => useAppStore.getState().toasts.map((t) => t.message);

beforeEach(() => {
  setWindowWidth(1280);
  useAppStore.setState({
    servers: [],
    folders: [],
    expandedFolders: new Set(),
    serversLoading: false,
    serversError: null,
    workspaces: [],
    activeWorkspaceId: null,
    toasts: [],
    activeApp: "zazaduzi7",
    isAuthenticated: true,
    isLocked: false,
  });
});
afterEach(() => setWindowWidth(1024));

describe("loadServersAndFolders", () => {
  it("shares one load between callers and replaces the lists", async () => {
    const bridge = installFakeBridge(listed);
    const first = loadServersAndFolders();
    expect(loadServersAndFolders()).toBe(first);
    expect(useAppStore.getState().serversLoading).toBe(true);
    await first;
    expect(bridge.names().sort()).toEqual(["list_folders", "list_servers"]);
    expect(useAppStore.getState()).toMatchObject({ servers: [server("s1", "web")], folders: [folder("f1", "Prod")], serversLoading: false });
    // A later call loads again.
    await loadServersAndFolders();
    expect(bridge.calls).toHaveLength(4);
  });

  it("keeps the lists and reports a failure of either command", async () => {
    useAppStore.setState({ servers: [server("old", "old")] });
    installFakeBridge({ list_servers: listed.list_servers, list_folders: () => { throw "Database error: locked"; } });
    await expect(loadServersAndFolders()).resolves.toBeUndefined();
    expect(messages()).toEqual(["Failed to load servers and folders"]);
    expect(useAppStore.getState()).toMatchObject({ servers: [server("old", "old")], serversError: "Database error: locked", serversLoading: false });
  });
});

describe("Sidebar", () => {
  it("loads the tree on mount", async () => {
    installFakeBridge(listed);
    render(<Sidebar />);
    expect(await screen.findByText("Prod")).toBeInTheDocument();
    expect(screen.getByText("web")).toBeInTheDocument();
  });

  it("collapses itself below 1024 px, on load and on resize, showing numbered workspaces", async () => {
    installFakeBridge(listed);
    useAppStore.setState({ workspaces: [workspace("w1", "web", 1), workspace("w2", "db", 1)], activeWorkspaceId: "w2" });
    render(<Sidebar />);
    expect(screen.getByRole("button", { name: "Collapse Sidebar" })).toBeInTheDocument();
    setWindowWidth(900);
    act(() => void window.dispatchEvent(new Event("resize")));
    expect(screen.getByRole("button", { name: "Expand Sidebar" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "2: db" })).toHaveAttribute("aria-current", "true");
    fireEvent.click(screen.getByRole("button", { name: "1: web" }));
    expect(useAppStore.getState().activeWorkspaceId).toBe("w1");
    fireEvent.click(screen.getByRole("button", { name: "Expand Sidebar" }));
    expect(screen.getByRole("tab", { name: /Servers/ })).toBeInTheDocument();
  });

  it("expands again when the window grows back, unless the user collapsed it", () => {
    installFakeBridge(listed);
    const resize = (width: number) => {
      setWindowWidth(width);
      act(() => void window.dispatchEvent(new Event("resize")));
    };
    setWindowWidth(800);
    render(<Sidebar />);
    resize(1100);
    expect(screen.getByRole("button", { name: "Collapse Sidebar" })).toBeInTheDocument();
    resize(900);
    resize(1280);
    expect(screen.getByRole("button", { name: "Collapse Sidebar" })).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "Collapse Sidebar" }));
    resize(1300);
    expect(screen.getByRole("button", { name: "Expand Sidebar" })).toBeInTheDocument();
  });

  it("starts collapsed in a narrow window", () => {
    installFakeBridge(listed);
    setWindowWidth(800);
    render(<Sidebar />);
    expect(screen.getByRole("button", { name: "Expand Sidebar" })).toBeInTheDocument();
  });

  // Widths and bounds are those at 100 %, grown with the zoom as the text inside grows:
  // at 150 %, 600 px on screen is 400 px at 100 % (inside the bounds), 930 px is 620 and 300 px is 200 (outside).
  it.each([
    { zoom: 1, start: "320px", inside: 450, outside: [650, 200], collapsed: "64px" },
    { zoom: 1.5, start: "480px", inside: 600, outside: [930, 300], collapsed: "96px" },
  ])("at a zoom of $zoom resizes by dragging its edge between 280 and 600 px at 100 %", ({ zoom, start, inside, outside, collapsed }) => {
    installFakeBridge(listed);
    const preferences = useAppStore.getState().preferences;
    useAppStore.setState({ preferences: { ...preferences, zoomLevel: zoom } });
    try {
      render(<Sidebar />);
      const aside = screen.getByRole("complementary", { name: "Sidebar" });
      expect(aside.style.width).toBe(start);
      fireEvent.mouseDown(screen.getByRole("separator"));
      fireEvent.mouseMove(window, { clientX: inside });
      expect(aside.style.width).toBe(`${inside}px`);
      for (const clientX of outside) fireEvent.mouseMove(window, { clientX });
      expect(aside.style.width).toBe(`${inside}px`);
      fireEvent.mouseUp(window);
      fireEvent.mouseMove(window, { clientX: (inside + outside[1]) / 2 });
      expect(aside.style.width).toBe(`${inside}px`);
      fireEvent.click(screen.getByRole("button", { name: "Collapse Sidebar" }));
      expect(screen.getByRole("complementary", { name: "Sidebar" }).style.width).toBe(collapsed);
    } finally {
      useAppStore.setState({ preferences });
    }
  });

  it("remembers the tab and turns to Sessions when a workspace opens", async () => {
    installFakeBridge(listed);
    localStorage.setItem(keys.sidebarActiveTab, "sessions");
    const { unmount } = render(<Sidebar />);
    expect(screen.getByText("No active sessions")).toBeInTheDocument();
    expect(screen.getByText("Voderir to a server to start a session")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("tab", { name: /Servers/ }));
    expect(localStorage.getItem(keys.sidebarActiveTab)).toBe("servers");
    unmount();

    render(<Sidebar />);
    expect(screen.getByRole("tab", { name: /Servers/ })).toHaveAttribute("aria-selected", "true");
    act(() => useAppStore.getState().addWorkspace(workspace("w1", "web", 1)));
    expect(screen.getByRole("tab", { name: /Sessions/ })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByRole("tab", { name: /Sessions/ })).toHaveTextContent("Sessions1");
    expect(localStorage.getItem(keys.sidebarActiveTab)).toBe("sessions");
  });

  it("lists sessions: tab counts, activation and the close confirmation", async () => {
    installFakeBridge(listed);
    useAppStore.setState({ workspaces: [workspace("w1", "web", 1), workspace("w2", "db", 3)], activeWorkspaceId: "w1" });
    localStorage.setItem(keys.sidebarActiveTab, "sessions");
    const user = userEvent.setup();
    render(<Sidebar />);
    expect(screen.getByText("1 tab")).toBeInTheDocument();
    expect(screen.getByText("3 tabs")).toBeInTheDocument();
    await user.click(screen.getByText("db"));
    expect(useAppStore.getState().activeWorkspaceId).toBe("w2");

    await user.click(screen.getAllByRole("button", { name: "Close Session" })[1]);
    expect(screen.getByRole("dialog", { name: "Close Workspace?" })).toHaveTextContent("w2");
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("Ctrl+K opens the search from anywhere and Escape goes back", async () => {
    installFakeBridge(listed);
    localStorage.setItem(keys.sidebarActiveTab, "sessions");
    render(<Sidebar />);
    fireEvent.click(screen.getByRole("button", { name: "Collapse Sidebar" }));

    fireEvent.keyDown(window, { key: "k", ctrlKey: true });
    const search = screen.getByPlaceholderText("Search servers... (⌘K)");
    await waitFor(() => expect(search).toHaveFocus());
    expect(screen.getByRole("tab", { name: /Servers/ })).toHaveAttribute("aria-selected", "true");

    // A second press does not overwrite what to go back to.
    fireEvent.keyDown(window, { key: "K", metaKey: true });
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByRole("button", { name: "Expand Sidebar" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Expand Sidebar" }));
    expect(screen.getByRole("tab", { name: /Sessions/ })).toHaveAttribute("aria-selected", "true");

    // Forgotten once used: Escape alone changes nothing.
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByRole("button", { name: "Collapse Sidebar" })).toBeInTheDocument();
  });

  it.each([
    ["another app is shown", { activeApp: "vaultq7" as const }],
    ["the screen is locked", { isLocked: true }],
  ])("leaves Ctrl+K alone while %s", (_, state) => {
    installFakeBridge(listed);
    useAppStore.setState(state);
    render(<Sidebar />);
    fireEvent.click(screen.getByRole("button", { name: "Collapse Sidebar" }));
    const event = new KeyboardEvent("keydown", { key: "k", ctrlKey: true, cancelable: true });
    act(() => void window.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(false);
    expect(screen.getByRole("button", { name: "Expand Sidebar" })).toBeInTheDocument();
  });
});
