// The file manager together with the editors: a save in the built-in editor and
// a change made in the external editor both reach an open listing.
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import EditorView from "./editor/EditorView";
import { lastEditor } from "./editor/fakeMonaco";
import { FileManagerView } from "./files/FileManagerView";
import { bridgeFor, entry, fileTab, type Tree, WS } from "./files/fileFixtures";
import { MainView } from "./MainView";
import { useAppStore } from "./store/appStore";
import { logTexts, resetStore, server, tab, workspace } from "./test/workspaceFixtures";

vi.mock("./editor/monaco", async () => ({ monaco: (await import("./editor/fakeMonaco")).fakeMonaco }));

function mount() {
  const t = fileTab(undefined, "deploy");
  return render(<FileManagerView sessionId={t.sessionId} workspaceId={WS} tabId={t.id} username="deploy" />);
}

const remotePane = () => screen.getByRole("region", { name: "Remote files" });
const row = (pane: HTMLElement, name: string) =>
  within(pane)
    .getAllByRole("row")
    .find((r) => r.querySelector(".fm-name")?.textContent === name)!;

beforeEach(() => {
  resetStore([server("srv", "web")]);
  useAppStore.setState({ transfers: [] });
});

describe("a save in the built-in editor", () => {
  it.each([
    ["refreshes the file manager showing the saved file's folder", "s-t", "/home/deploy/a", true],
    ["leaves a listing of another folder alone", "s-t", "/srv/a", false],
    ["leaves another session's listing alone", "s-other", "/home/deploy/a", false],
  ])("%s", async (_, sessionId, filePath, refreshed) => {
    const remote: Tree = { "/home/deploy": [entry("/home/deploy", "a"), entry("/home/deploy", "b")] };
    const bridge = bridgeFor(remote, { "/home/ada": [] }, {
      write_remote_file: () => {
        remote["/home/deploy"] = [entry("/home/deploy", "a", { size: 1024 }), entry("/home/deploy", "b")];
        return null;
      },
    });
    mount();
    await within(remotePane()).findByText("a");
    const listings = () => bridge.calls.filter((c) => c.cmd === "sftp_list_directory").length;
    const before = listings();
    const t = tab("e", "editor", { sessionId, filePath, fileContent: "old" });
    useAppStore.getState().addTab(WS, t);
    render(<EditorView workspaceId={WS} tabId={t.id} sessionId={sessionId} filePath={filePath} fileContent="old" />);
    act(() => lastEditor().type("new"));
    await act(async () => lastEditor().pressSave());
    await waitFor(() => expect(logTexts()).toContain(`success: Saved ${filePath.split("/").pop()}`));
    expect(listings()).toBe(before + (refreshed ? 1 : 0));
    const sizes = () => ["a", "b"].map((n) => row(remotePane(), n).querySelector(".fm-size")?.textContent);
    if (refreshed) await waitFor(() => expect(sizes()).toEqual(["1.00 KB", "10.00 B"]));
  });
});

describe("a change made in the external editor while a file manager of its workspace is open", () => {
  it("accepting in the main view's question uploads and lists the file's folder again", async () => {
    const record = {
      id: "f1",
      sessionId: "s-t",
      remotePath: "/home/deploy/a.txt",
      localTempPath: "/tmp/orvane/f1",
      lastModified: 1_700_000_000,
      isSynced: false,
      workspaceId: WS,
      createdAt: "2024-01-01 10:00:00",
    };
    const bridge = bridgeFor({ "/home/deploy": [entry("/home/deploy", "a.txt")], "/": [] }, { "/home/ada": [] }, {
      get_external_file: () => record,
      get_editor_preferences: () => ({ enabled: true, editorType: "vscode", customCommand: null, autoSync: false, cleanupOnClose: false }),
      list_external_files: () => [record],
      sync_external_file: () => undefined,
    });
    const t = tab("t", "filemanager", { username: "deploy" });
    useAppStore.setState({ workspaces: [workspace(WS, "srv", [t], "web")], activeWorkspaceId: WS });
    render(<MainView />);
    await within(remotePane()).findByText("a.txt");
    const listings = () => bridge.calls.filter((c) => c.cmd === "sftp_list_directory" && c.args.path === "/home/deploy").length;

    await act(async () => bridge.emit("external-file-changed", { file_id: "f1" }));
    const modal = await screen.findByRole("dialog", { name: "File Modified in External Editor" });

    const before = listings();
    await userEvent.click(within(modal).getByRole("button", { name: "Accept & Upload" }));
    await waitFor(() => expect(listings()).toBe(before + 1));
    expect(bridge.calls.filter((c) => c.cmd === "sync_external_file").map((c) => c.args)).toEqual([{ fileId: "f1" }]);
    expect(screen.queryByText("File Modified in External Editor")).toBeNull();
  });
});
