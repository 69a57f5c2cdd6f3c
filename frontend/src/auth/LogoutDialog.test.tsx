import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../store/appStore";
import type { TabOf, TabType, Workspace, WorkspaceTab } from "../store/types";
import { installFakeBridge } from "../test/fakeBridge";
import { LogoutDialog } from "./LogoutDialog";
import { useSessionKeys } from "./useSessionKeys";

const tab = <K extends TabType>(type: K, sessionId: string, extra: Partial<TabOf<K>> = {}): WorkspaceTab =>
  ({
    id: `${type}-${sessionId}-${Math.random()}`,
    sessionId,
    title: type,
    type,
    ...extra,
  }) as TabOf<K>;

const workspace = (id: string, tabs: WorkspaceTab[]): Workspace => ({
  id,
  serverId: `server-${id}`,
  serverName: id,
  tabs,
  activeTabId: null,
  splitMode: "none",
});

const workspaces = [
  workspace("web", [
    tab("terminal", "ssh-1"),
    tab("filemanager", "ssh-1", { protocol: "sftp" }),
    tab("terminal", "ssh-2"),
    tab("insights", "ssh-1"),
  ]),
  workspace("files", [tab("filemanager", "ftp-1", { protocol: "ftp" }), tab("filemanager", "ftps-1", { protocol: "ftps" })]),
  // An SFTP pane that reconnected runs on a session no terminal holds.
  workspace("db", [tab("filemanager", "ssh-3", { protocol: "sftp" }), tab("terminal", "")]),
  workspace("local", [tab("local-terminal", "local-1"), tab("tools", "", { isLocal: true })]),
];

const ending = ["ssh_disconnect", "local_shell_stop", "ftp_disconnect"];

function handlers(logout: () => unknown) {
  return {
    ssh_disconnect: ({ sessionId }: Record<string, unknown>) => {
      if (sessionId === "ssh-2") throw "Session not found";
      return null;
    },
    local_shell_stop: () => null,
    ftp_disconnect: () => null,
    logout,
  };
}

beforeEach(() => {
  useAppStore.setState({
    isAuthenticated: true,
    sessionAlive: true,
    profileName: "Ada",
    isLocked: false,
    workspaces,
    activeWorkspaceId: "web",
    toasts: [],
  });
});

describe("LogoutDialog", () => {
  it("ends every session once, ignoring failures, then logs out and clears the session", async () => {
    localStorage.setItem("theme", "dark");
    localStorage.setItem("vodorodi7_workspaces", "{}");
    const bridge = installFakeBridge(handlers(() => null));
    const onClose = vi.fn();
    render(<LogoutDialog onClose={onClose} />);
    expect(screen.getByText("Are you sure you want to logout? All active connections will be closed.")).toBeInTheDocument();
    await userEvent.setup().click(screen.getByRole("button", { name: "Logout" }));

    await waitFor(() => expect(onClose).toHaveBeenCalled());
    const ended = bridge.calls.filter((c) => ending.includes(c.cmd));
    expect(ended).toHaveLength(6);
    expect(ended).toEqual(
      expect.arrayContaining([
        { cmd: "ssh_disconnect", args: { sessionId: "ssh-1" } },
        { cmd: "ssh_disconnect", args: { sessionId: "ssh-2" } },
        { cmd: "ssh_disconnect", args: { sessionId: "ssh-3" } },
        { cmd: "ftp_disconnect", args: { sessionId: "ftp-1" } },
        { cmd: "ftp_disconnect", args: { sessionId: "ftps-1" } },
        { cmd: "local_shell_stop", args: { sessionId: "local-1" } },
      ]),
    );
    expect(bridge.names().at(-1)).toBe("logout");

    const state = useAppStore.getState();
    expect(state).toMatchObject({ isAuthenticated: false, sessionAlive: false, profileName: null, workspaces: [] });
    expect(state.toasts.map((t) => [t.type, t.message])).toEqual([["success", "Logged out successfully"]]);
    expect(localStorage.getItem("theme")).toBe("dark");
    expect(localStorage.getItem("vodorodi7_workspaces")).toBeNull();
  });

  it("keeps the session when the back end refuses to log out", async () => {
    installFakeBridge(
      handlers(() => {
        throw "Internal error";
      }),
    );
    const onClose = vi.fn();
    render(<LogoutDialog onClose={onClose} />);
    await userEvent.setup().click(screen.getByRole("button", { name: "Logout" }));

    await waitFor(() => expect(onClose).toHaveBeenCalled());
    const state = useAppStore.getState();
    expect(state).toMatchObject({ isAuthenticated: true, profileName: "Ada", workspaces });
    expect(state.toasts.map((t) => [t.type, t.message])).toEqual([["error", "Failed to logout"]]);
  });

  it("Escape closes it wherever focus is", () => {
    const bridge = installFakeBridge(handlers(() => null));
    const onClose = vi.fn();
    render(<LogoutDialog onClose={onClose} />);
    (document.activeElement as HTMLElement).blur();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(bridge.names()).toEqual([]);
  });

  it.each([
    ["Enter as it opens", true, () => undefined],
    ["Enter after a click beside the buttons", true, () => (document.activeElement as HTMLElement).blur()],
    ["Enter on Logout", true, () => screen.getByRole("button", { name: "Logout" }).focus()],
    ["Enter on Cancel", false, () => screen.getByRole("button", { name: "Cancel" }).focus()],
    ["Enter on the Cancel reached by Shift+Tab", false, async () => userEvent.setup().tab({ shift: true })],
  ])("%s: logs out: %s", async (_, logsOut, moveFocus) => {
    const bridge = installFakeBridge(handlers(() => null));
    const onClose = vi.fn();
    render(<LogoutDialog onClose={onClose} />);
    expect(screen.getByRole("button", { name: "Logout" })).toHaveFocus();
    await moveFocus();
    await userEvent.setup().keyboard("{Enter}");
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(bridge.names().includes("logout")).toBe(logsOut);
    expect(useAppStore.getState().isAuthenticated).toBe(!logsOut);
  });

  it("leaves Enter and Escape to the lock screen while locked", () => {
    const bridge = installFakeBridge(handlers(() => null));
    const onClose = vi.fn();
    render(<LogoutDialog onClose={onClose} />);
    useAppStore.setState({ isLocked: true });
    fireEvent.keyDown(document.body, { key: "Enter" });
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    expect(bridge.names()).toEqual([]);
  });
});

describe("useSessionKeys", () => {
  function Root() {
    const [open, setOpen] = useState(false);
    useSessionKeys({ openLogout: () => setOpen(true) });
    return open ? <LogoutDialog onClose={() => setOpen(false)} /> : null;
  }

  it.each([
    ["Ctrl+L locks", { ctrlKey: true }, "l", true, false],
    ["Cmd+L locks", { metaKey: true }, "l", true, false],
    ["Ctrl+Shift+L asks to log out", { ctrlKey: true, shiftKey: true }, "L", false, true],
    ["Cmd+Shift+L asks to log out", { metaKey: true, shiftKey: true }, "L", false, true],
    ["plain L does nothing", {}, "l", false, false],
    ["Ctrl+Alt+L does nothing", { ctrlKey: true, altKey: true }, "l", false, false],
  ])("%s", (_, modifiers, key, locks, asks) => {
    installFakeBridge();
    render(<Root />);
    fireEvent.keyDown(window, { key, ...modifiers });
    expect(useAppStore.getState().isLocked).toBe(locks);
    expect(screen.queryByRole("dialog", { name: "Logout" }) !== null).toBe(asks);
  });

  it.each([
    ["logged out", { isAuthenticated: false }],
    ["locked", { isLocked: true }],
  ])("ignores the keys while %s", (_, state) => {
    useAppStore.setState(state);
    installFakeBridge();
    render(<Root />);
    fireEvent.keyDown(window, { key: "L", ctrlKey: true, shiftKey: true });
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("Escape closes the confirmation it opened", () => {
    installFakeBridge();
    render(<Root />);
    fireEvent.keyDown(window, { key: "L", ctrlKey: true, shiftKey: true });
    expect(screen.getByRole("dialog", { name: "Logout" })).toBeInTheDocument();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });
});
