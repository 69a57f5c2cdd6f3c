import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../store/appStore";
import { bridgeFor, entry, fileTab, tabParts, WS } from "./fileFixtures";
import { logTexts, resetStore, server, toastTexts } from "../test/workspaceFixtures";
import { useEditorOpening } from "./editorOpening";

beforeEach(() => {
  resetStore([server("srv", "web")]);
  fileTab();
});

const file = entry("/home/deploy", "a.txt");

function opener(protocol?: string) {
  const { link } = tabParts(protocol);
  const { result } = renderHook(() => useEditorOpening(link, WS));
  return { link, result };
}

describe("opening a remote file", () => {
  it("in the built-in editor opens it in a new tab of the workspace, shown", async () => {
    let answer: (text: string) => void = () => undefined;
    bridgeFor({}, {}, { read_remote_file: () => new Promise<string>((r) => (answer = r)) });
    const { result } = opener();
    let opened: Promise<void> = Promise.resolve();
    act(() => void (opened = result.current.openInEditor(file)));
    expect(result.current.opening).toBe(true);
    await act(async () => {
      answer("hello");
      await opened;
    });
    expect(result.current.opening).toBe(false);
    const ws = useAppStore.getState().workspaces[0];
    expect(ws.tabs.at(-1)).toMatchObject({ title: "a.txt", type: "editor", filePath: "/home/deploy/a.txt", fileContent: "hello", sessionId: "s-t" });
    expect(ws.activeTabId).toBe(ws.tabs.at(-1)!.id);
    expect(logTexts()).toEqual(["info: Opening a.txt in editor...", "success: Opened a.txt in editor"]);
  });

  it("in the external editor tells the editor's record", async () => {
    const bridge = bridgeFor({}, {}, { open_in_external_editor: () => ({ id: "ext-1" }) });
    const { result } = opener();
    await act(() => result.current.openExternally(file));
    expect(bridge.calls.find((c) => c.cmd === "open_in_external_editor")?.args).toEqual({
      sessionId: "s-t",
      remotePath: "/home/deploy/a.txt",
      workspaceId: WS,
    });
    expect(logTexts()).toEqual(["info: Opening a.txt in external editor...", "success: Opened a.txt in external editor (ID: ext-1)"]);
  });

  it("names a missing external editor", async () => {
    bridgeFor({}, {}, { open_in_external_editor: () => { throw "EDITOR_NOT_FOUND:subl"; } });
    const { link, result } = opener();
    await act(() => result.current.openExternally(file));
    expect(logTexts().at(-1)).toBe("error: subl is not installed or not found in PATH");
    expect(link.isLost()).toBe(false);
  });

  it("refuses editors over FTP with a warning", async () => {
    const bridge = bridgeFor({}, {});
    const { result } = opener("ftp");
    await act(() => result.current.openInEditor(file));
    await act(() => result.current.openExternally(file));
    expect(logTexts()).toEqual([
      "warning: File editing is not supported for FTP. Please download the file to edit it locally.",
      "warning: External editor is not supported for FTP. Please download the file to edit it locally.",
    ]);
    expect(toastTexts()).toEqual([
      "warning: FTP does not support remote file editing. Download the file to edit it.",
      "warning: FTP does not support external editor. Download the file to edit it.",
    ]);
    expect(bridge.names()).toEqual([]);
  });
});
