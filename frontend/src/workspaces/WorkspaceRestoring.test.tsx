import { act, render, screen } from "@testing-library/react";
import { expect, it } from "vitest";
import { useAppStore } from "../store/appStore";
import { keys } from "../store/storage";
import { installFakeBridge } from "../test/fakeBridge";
import { resetStore, server } from "../test/workspaceFixtures";
import { attemptRestoration, persistWorkspaces } from "./persistence";
import { WorkspaceArea } from "./WorkspaceArea";

// Its own file: the restoration runs once per page, and this page is the module's.
it("says it is restoring until the saved workspaces have come back, and that none is active once none did", async () => {
  let refuse!: (reason: string) => void;
  installFakeBridge({
    get_server: ({ id }) => server(id as string, "Down"),
    ssh_connect: () => new Promise((_, reject) => (refuse = reject)),
  });
  // Logged in, the server list not loaded yet.
  resetStore([]);
  localStorage.setItem(
    keys.workspaces,
    JSON.stringify({
      version: 1,
      workspaces: [{ id: "w", serverId: "down", serverName: "Down", tabs: [{ id: "t", sessionId: "", title: "T", type: "terminal" }] }],
      activeWorkspaceId: "w",
      timestamp: Date.now(),
      profileName: "Ada",
    }),
  );
  render(<WorkspaceArea />);
  const emptyStates = () => screen.queryAllByRole("heading", { name: /No Active Workspace|Welcome to Orvane/ });
  expect(screen.getByText("Restoring workspaces...")).toBeInTheDocument();
  expect(emptyStates()).toEqual([]);

  act(() => useAppStore.setState({ servers: [server("down", "Down")] }));
  const restoration = attemptRestoration();
  await act(async () => {
    await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
  });
  expect(screen.getByText("Restoring workspaces...")).toBeInTheDocument();
  expect(emptyStates()).toEqual([]);

  await act(async () => {
    refuse("Connection refused");
    await restoration;
  });
  expect(screen.getByRole("heading", { name: "No Active Workspace" })).toBeInTheDocument();
  expect(screen.queryByText("Restoring workspaces...")).toBeNull();

  // A layout saved after that (the user's own) is not a restoration to wait for.
  act(() => {
    useAppStore.setState({ workspaces: [], activeWorkspaceId: null, servers: [server("down", "Down"), server("web", "Web")] });
    persistWorkspaces();
  });
  expect(screen.getByRole("heading", { name: "No Active Workspace" })).toBeInTheDocument();
});
