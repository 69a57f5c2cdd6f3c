import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { App } from "./App";
import { useAppStore } from "./store/appStore";
import { installFakeBridge } from "./test/fakeBridge";

// The code editor's module records when it is first evaluated.
const editorModule = vi.hoisted(() => ({ loaded: false }));
vi.mock("./editor/EditorView", async () => {
  const { createElement } = await import("react");
  editorModule.loaded = true;
  return {
    default: ({ filePath }: { filePath: string }) => createElement("div", { "data-testid": "editor" }, filePath),
  };
});

let releaseServers!: () => void;
beforeEach(() => {
  useAppStore.setState({ isAuthenticated: false, isLocked: false, profileName: null, workspaces: [], activeWorkspaceId: null });
  installFakeBridge({
    check_setup_needed: () => false,
    get_profiles: () => [],
    list_servers: () => new Promise((resolve) => (releaseServers = () => resolve([]))),
    list_folders: () => [],
    "plugin:window|is_maximized": () => false,
  });
});
afterEach(() => vi.useRealTimers());

it("loads the code editor's code once the workspaces are back and the page idles", async () => {
  vi.useFakeTimers();
  render(<App />);
  await act(() => vi.advanceTimersByTimeAsync(100));
  expect(screen.getByText("Welcome Back")).toBeInTheDocument();
  await act(() => vi.advanceTimersByTimeAsync(10_000));
  expect(editorModule.loaded).toBe(false);

  // The main view shows; the restoration waits for the server list.
  act(() => useAppStore.setState({ isAuthenticated: true, profileName: "Ada" }));
  await act(() => vi.advanceTimersByTimeAsync(10_000));
  // The main view's own code comes by an import of its own.
  await vi.waitFor(() => expect(screen.getByRole("button", { name: "Settings" })).toBeInTheDocument(), {
    timeout: 15_000,
  });
  expect(editorModule.loaded).toBe(false);

  releaseServers();
  await act(() => vi.advanceTimersByTimeAsync(10_000));
  vi.useRealTimers();
  await vi.waitFor(() => expect(editorModule.loaded).toBe(true), { timeout: 15_000 });
  expect(useAppStore.getState().workspaces).toEqual([]);

  // The first file then shows straight away, without the loading view in between.
  const tab = { id: "tab-1", sessionId: "s", title: "a.json", type: "editor" as const, filePath: "/a.json", fileContent: "{}" };
  act(() => useAppStore.getState().addWorkspace({ id: "w", serverId: "x", serverName: "x", tabs: [tab], activeTabId: tab.id, splitMode: "none" }));
  expect(screen.queryByText("Loading editor...")).toBeNull();
  expect(screen.getByTestId("editor")).toHaveTextContent("/a.json");
});
