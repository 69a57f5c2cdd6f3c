import { act, renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../store/appStore";
import { bridgeFor, entry, fileTab, restorePanes, tabParts, WS } from "./fileFixtures";
import { logTexts, resetStore, server } from "../test/workspaceFixtures";
import { useConnectionWatch, useReconnect } from "./connection";

beforeEach(() => {
  resetStore([server("srv", "web")]);
  fileTab();
  restorePanes("/home/deploy", "/home/ada");
});

describe("the session's end", () => {
  // The status says the session's shell ended; an SFTP-only server ends it at
  // once. The connection is lost only when the server no longer answers.
  it.each([
    ["the connection is gone", "SSH error: Failed to open channel: the connection was lost", true],
    ["only the shell ended", null, false],
    ["the folder went, the connection lives", "SFTP error: No such file", false],
  ] as const)("on the session's disconnected status, checks the connection: %s", async (_, failure, lost) => {
    let ended = false;
    const bridge = bridgeFor({}, {}, {
      sftp_list_directory: () => {
        if (ended && failure) throw failure;
        return [entry("/home/deploy", "a.txt")];
      },
    });
    const { link } = tabParts();
    renderHook(() => useConnectionWatch(link, "s-t"));
    await waitFor(() => expect(bridge.bridge.listen).toHaveBeenCalled());
    ended = true;
    act(() => bridge.emit("ssh-status-s-t", "disconnected"));
    // The check has been answered.
    await waitFor(() => expect(bridge.calls.map((c) => c.args.path)).toEqual(["/home/deploy"]));
    await act(() => Promise.resolve());
    expect(link.isLost()).toBe(lost);
    expect(logTexts()).toEqual(lost ? ["error: SSH connection lost - SFTP browser is now inactive"] : []);
  });

  it("a status of a session the tab has left is no news", async () => {
    const bridge = bridgeFor({}, {}, { sftp_list_directory: () => { throw "SSH error: the connection was lost"; } });
    const { link } = tabParts();
    renderHook(() => useConnectionWatch(link, "s-t"));
    await waitFor(() => expect(bridge.bridge.listen).toHaveBeenCalled());
    link.rebind("s-new");
    act(() => bridge.emit("ssh-status-s-t", "disconnected"));
    await waitFor(() => expect(bridge.names()).toEqual(["sftp_list_directory"]));
    await act(() => Promise.resolve());
    expect(link.isLost()).toBe(false);
  });
});

describe("reconnecting", () => {
  const unlisted = "error: Failed to load remote directory: No such file or directory";
  function reconnecting(home: string | null = "/home/deploy") {
    const parts = tabParts();
    parts.link.setLost(true);
    const { result } = renderHook(() => useReconnect(parts.link, parts.listings, { workspaceId: WS, tabId: "t", home }));
    return { ...parts, result };
  }

  it("binds the tab to a new session, copies its panes there and lists its folder again", async () => {
    const bridge = bridgeFor({ "/home/deploy": [entry("/home/deploy", "a.txt")] }, {}, { ssh_connect: () => "s-new" });
    const { link, result } = reconnecting();
    await act(() => result.current.reconnect());
    expect(bridge.calls.find((c) => c.cmd === "ssh_connect")?.args).toEqual({ serverId: "srv" });
    expect(useAppStore.getState().workspaces[0].tabs[0].sessionId).toBe("s-new");
    expect(link.session()).toBe("s-new");
    expect(link.isLost()).toBe(false);
    expect(bridge.calls.find((c) => c.cmd === "sftp_list_directory")?.args).toEqual({ sessionId: "s-new", path: "/home/deploy" });
    expect(useAppStore.getState().sftpSessions.get("s-new")).toMatchObject({ sessionId: "s-new", remotePath: "/home/deploy", localPath: "/home/ada" });
    expect(logTexts()).toEqual([
      "info: Reconnecting SFTP to web...",
      "success: Reconnected to web",
      "info: Reloaded directory: /home/deploy",
    ]);
    expect(result.current.reconnecting).toBe(false);
  });

  it.each([
    ["the start folder", "/srv", ["info: Loaded home directory: /srv"]],
    ["the root", null, ["info: Loaded home directory: /"]],
    ["nowhere", "/gone", [unlisted, "error: Could not load any directory after reconnection"]],
  ])("a folder gone meanwhile takes the pane to %s", async (_, home, logs) => {
    bridgeFor({ "/srv": [], "/": [] }, {}, { ssh_connect: () => "s-new" });
    const { result } = reconnecting(home);
    await act(() => result.current.reconnect());
    expect(logTexts().slice(2)).toEqual([
      unlisted,
      "warning: Could not access /home/deploy, loading home directory",
      ...logs,
    ]);
  });

  it("a failure is logged and leaves the tab lost on its session", async () => {
    bridgeFor({}, {}, { ssh_connect: () => { throw "Connection refused"; } });
    const { link, result } = reconnecting();
    await act(() => result.current.reconnect());
    expect(logTexts()).toEqual(["info: Reconnecting SFTP to web...", "error: Reconnection failed: Connection refused"]);
    expect(link.isLost()).toBe(true);
    expect(link.session()).toBe("s-t");
    expect(useAppStore.getState().workspaces[0].tabs[0].sessionId).toBe("s-t");
  });
});
