import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactNode } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { BLINK_QUIET_MS } from "./components/quietBlink";
import { type FeatureViews, FeatureViewsContext } from "./components/featureViews";
import EditorView from "./editor/EditorView";
import { FakeCodeEditor, lastEditor } from "./editor/fakeMonaco";
import { useAppStore } from "./store/appStore";
import { installFakeBridge } from "./test/fakeBridge";
import { logTexts, resetStore, tab, workspace } from "./test/workspaceFixtures";
import { WorkspaceView } from "./workspaces/WorkspaceView";

vi.mock("./editor/monaco", async () => ({ monaco: (await import("./editor/fakeMonaco")).fakeMonaco }));

const none = () => null;
const views: FeatureViews = {
  TerminalView: none,
  ServerForm: none,
  FileManagerView: none,
  EditorView,
  ExternalFilesList: none,
  SyncConfirmationInline: none,
  ToolsDashboard: none,
  InsightsDashboard: none,
};
const withViews = ({ children }: { children: ReactNode }) => <FeatureViewsContext value={views}>{children}</FeatureViewsContext>;

const opened = "alpha\nbeta";
const editorTab = () => useAppStore.getState().workspaces[0]?.tabs.find((t) => t.id === "e");

/** A workspace with one editor tab on /srv/app/config.yml, read as `opened`. */
function openEditor(handlers: Parameters<typeof installFakeBridge>[0] = {}) {
  const bridge = installFakeBridge({ write_remote_file: () => undefined, ...handlers });
  useAppStore.setState({
    workspaces: [
      workspace("w", "web", [
        tab("e", "editor", { title: "config.yml", filePath: "/srv/app/config.yml", fileContent: opened, sessionId: "ssh-1" }),
      ]),
    ],
  });
  render(<WorkspaceView workspaceId="w" />, { wrapper: withViews });
  return { bridge, editor: lastEditor() };
}

const type = (text: string) => act(() => lastEditor().type(text));
async function saveWithKeys() {
  await act(async () => lastEditor().pressSave());
}
const writes = (bridge: ReturnType<typeof installFakeBridge>) =>
  bridge.calls.filter((c) => c.cmd === "write_remote_file").map((c) => c.args);

beforeEach(() => {
  resetStore();
  FakeCodeEditor.instances = [];
});

describe("the built-in editor in a tab", () => {
  it("starts on the file's text with its language, focused, and shows where the cursor is", async () => {
    const { editor } = openEditor();
    expect(await screen.findByText("Lines: 2")).toBeInTheDocument();
    expect(editor.options).toMatchObject({ value: opened, language: "yaml", fontSize: 14, rulers: [80, 120] });
    expect(editor.focused).toBe(1);
    expect(screen.getByText("Characters: 10")).toBeInTheDocument();
    act(() => editor.moveCursor(2, 3));
    expect(screen.getByText("Ln 2, Col 3")).toBeInTheDocument();
    expect(screen.getByText("YAML")).toBeInTheDocument();
    expect(screen.queryByText("Modified")).not.toBeInTheDocument();
  });

  it.each<[string, (e: FakeCodeEditor) => void]>([
    ["typing", (e) => e.type("alpha\nbetax")],
    ["a cursor move", (e) => e.moveCursor(2, 1)],
    ["the focus", (e) => e.focus()],
  ])("its cursor stops blinking after a quiet while and blinks again on %s", (_, wake) => {
    vi.useFakeTimers();
    try {
      const { editor } = openEditor();
      expect(editor.options.cursorBlinking ?? "blink").toBe("blink");
      act(() => vi.advanceTimersByTime(BLINK_QUIET_MS - 100));
      act(() => editor.moveCursor(1, 2));
      act(() => vi.advanceTimersByTime(BLINK_QUIET_MS - 100));
      expect(editor.options.cursorBlinking ?? "blink").toBe("blink");
      act(() => vi.advanceTimersByTime(200));
      expect(editor.options.cursorBlinking).toBe("solid");
      act(() => wake(editor));
      expect(editor.options.cursorBlinking).toBe("blink");
      act(() => vi.advanceTimersByTime(BLINK_QUIET_MS));
      expect(editor.options.cursorBlinking).toBe("solid");
    } finally {
      vi.useRealTimers();
    }
  });

  type Step = { type: string } | "save";
  it.each<[string, boolean, Step[]]>([
    ["a typed character", true, [{ type: "alpha\nbetax" }]],
    ["a character typed and deleted again", false, [{ type: "alpha\nbetax" }, { type: opened }]],
    ["a saved change", false, [{ type: "gamma" }, "save"]],
    ["a save, then typing back to the opened text", true, [{ type: "gamma" }, "save", { type: opened }]],
    ["a save, then typing and deleting again", false, [{ type: "gamma" }, "save", { type: "gamma!" }, { type: "gamma" }]],
  ])("%s: modified is %s, compared with the text last saved", async (_, modified, steps) => {
    openEditor();
    for (const step of steps) {
      if (step === "save") await saveWithKeys();
      else type(step.type);
    }
    // The tab strip marks a modified tab itself: the title carries no marker of its own.
    await waitFor(() => expect(editorTab()).toMatchObject({ title: "config.yml", isModified: modified }));
    expect(screen.queryByText("Modified") !== null).toBe(modified);
    expect(screen.getByRole("button", { name: "Save (Ctrl+S)" })).toHaveProperty("disabled", !modified);
  });

  it("saves the current text through the button, reading Saving... meanwhile", async () => {
    let finish: () => void = () => undefined;
    const { bridge } = openEditor({ write_remote_file: () => new Promise<void>((r) => (finish = r)) });
    type("gamma");
    await userEvent.click(screen.getByRole("button", { name: "Save (Ctrl+S)" }));
    expect(screen.getByRole("button", { name: "Saving..." })).toBeDisabled();
    // A second request while one is under way sends nothing more.
    await saveWithKeys();
    await act(async () => finish());
    expect(writes(bridge)).toEqual([{ sessionId: "ssh-1", path: "/srv/app/config.yml", content: "gamma" }]);
    expect(logTexts()).toEqual(["info: Saving config.yml...", "success: Saved config.yml"]);
    expect(screen.getByRole("button", { name: "Save (Ctrl+S)" })).toBeDisabled();
  });

  it("stays modified when typing goes on while a save is under way", async () => {
    let finish: () => void = () => undefined;
    openEditor({ write_remote_file: () => new Promise<void>((r) => (finish = r)) });
    type("gamma");
    await saveWithKeys();
    type("gamma delta");
    await act(async () => finish());
    expect(editorTab()).toMatchObject({ title: "config.yml", isModified: true });
  });

  it("shows a failed save above the editor until the next edit, and stays modified", async () => {
    openEditor({
      write_remote_file: () => {
        throw "Permission denied";
      },
    });
    type("gamma");
    await saveWithKeys();
    expect(screen.getByRole("alert")).toHaveTextContent("Failed to save: Permission denied");
    expect(logTexts()).toEqual(["info: Saving config.yml...", "error: Failed to save config.yml: Permission denied"]);
    expect(editorTab()).toMatchObject({ isModified: true });
    type("gamma!");
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("asks through the tab bar before closing, and saves the editor's current text", async () => {
    const { bridge } = openEditor();
    type("gamma");
    await saveWithKeys();
    type(opened);
    await userEvent.click(screen.getByRole("button", { name: "Close config.yml" }));
    const dialog = screen.getByRole("dialog", { name: "Unsaved Changes" });
    await userEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(editorTab()).toBeUndefined());
    expect(writes(bridge).map((w) => w.content)).toEqual(["gamma", opened]);
    expect(logTexts()).toContain("success: Saved file: /srv/app/config.yml");
    expect(lastEditor().disposed).toBe(true);
  });

  it.each([
    ["Cancel", true],
    ["Don't Save", false],
  ])("closing from the tab bar, %s keeps the tab: %s", async (button, kept) => {
    const { bridge } = openEditor();
    type("gamma");
    await userEvent.click(screen.getByRole("button", { name: "Close config.yml" }));
    await userEvent.click(screen.getByRole("button", { name: button }));
    expect(editorTab() !== undefined).toBe(kept);
    expect(writes(bridge)).toEqual([]);
  });

  // Its own close asks the plain question, with no save on offer: a save belongs to the Save button.
  it.each([
    ["unmodified: closes at once", false, null, false],
    ["modified, Cancel keeps the tab", true, "Cancel", true],
    ["modified, Close Anyway removes it", true, "Close Anyway", false],
  ])("the editor's own close button, %s", async (_, edit, button, kept) => {
    const { bridge } = openEditor();
    const native = vi.spyOn(window, "confirm");
    if (edit) type("gamma");
    await userEvent.click(screen.getByRole("button", { name: "Close editor" }));
    const question = screen.queryByRole("dialog", { name: "Close File?" });
    expect(question !== null).toBe(edit);
    if (question) {
      expect(question.querySelector(".confirm-message")).toHaveTextContent(/^You have unsaved changes\. Close anyway\?$/);
      const actions = [...question.querySelectorAll(".modal-actions button")].map((b) => b.textContent);
      expect(actions).toEqual(["Cancel", "Close Anyway"]);
      expect(within(question).getByRole("button", { name: "Cancel" })).toHaveFocus();
      await userEvent.click(within(question).getByRole("button", { name: button! }));
      expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    }
    expect(native).not.toHaveBeenCalled();
    expect(editorTab() !== undefined).toBe(kept);
    expect(writes(bridge)).toEqual([]);
  });
});
