import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { EditorPreferences, ExternalEditorFile } from "../api/types";
import { useAppStore } from "../store/appStore";
import { installFakeBridge } from "../test/fakeBridge";
import { logTexts, resetStore, toastTexts, workspace } from "../test/workspaceFixtures";
import { ExternalFilesList } from "./ExternalFilesList";
import { SyncConfirmationInline, SyncConfirmationModal } from "./SyncConfirmation";
import { useExternalFileChanges } from "./useExternalFileChanges";

function file(id: string, remotePath: string, extra: Partial<ExternalEditorFile> = {}): ExternalEditorFile {
  return {
    id,
    sessionId: "ssh-1",
    remotePath,
    localTempPath: `/tmp/orvane/${id}`,
    lastModified: 1_700_000_000,
    isSynced: true,
    workspaceId: "w",
    createdAt: "2024-01-01 10:00:00",
    ...extra,
  };
}

const prefs = (extra: Partial<EditorPreferences> = {}): EditorPreferences => ({
  enabled: true,
  editorType: "vscode",
  customCommand: null,
  autoSync: false,
  cleanupOnClose: false,
  ...extra,
});

const nginx = file("f1", "/etc/nginx/nginx.conf");
const state = () => useAppStore.getState();

/** The main view's part: the change handling and the modal, with the panel's list beside them. */
function MainParts() {
  useExternalFileChanges();
  return (
    <>
      <ExternalFilesList />
      <SyncConfirmationModal />
    </>
  );
}

function setup(handlers: Parameters<typeof installFakeBridge>[0] = {}, files = [nginx]) {
  const fake = installFakeBridge({
    list_external_files: () => files,
    get_editor_preferences: () => prefs(),
    get_external_file: ({ fileId }) => files.find((f) => f.id === fileId) ?? null,
    sync_external_file: () => undefined,
    close_external_file: () => undefined,
    ...handlers,
  });
  useAppStore.setState({ workspaces: [workspace("w", "web"), workspace("w2", "db")], activeWorkspaceId: "w" });
  return fake;
}

async function renderList(ui = <MainParts />) {
  render(ui);
  return await screen.findByRole("listitem", { name: "nginx.conf" });
}

const syncCalls = (fake: ReturnType<typeof installFakeBridge>) =>
  fake.calls.filter((c) => c.cmd === "sync_external_file").map((c) => c.args);
const flush = () => act(async () => undefined);

beforeEach(() => resetStore());

describe("the external files list", () => {
  it("lists the active workspace's files with their state and time, or says what is missing", async () => {
    const fake = setup({}, [nginx, file("f2", "/srv/app.py", { isSynced: false })]);
    render(<ExternalFilesList />);
    const item = await screen.findByRole("listitem", { name: "nginx.conf" });
    expect(screen.getByRole("heading", { name: "External Editor Files (2)" })).toBeInTheDocument();
    expect(item).toHaveTextContent("/etc/nginx/nginx.conf");
    expect(item).toHaveTextContent(new Date(1_700_000_000_000).toLocaleString());
    expect(within(item).getByTitle("All changes saved to server")).toHaveTextContent("Synced");
    expect(within(item).getByRole("button", { name: "Already synced" })).toBeDisabled();
    const app = screen.getByRole("listitem", { name: "app.py" });
    expect(within(app).getByTitle("File has unsaved changes - click sync to upload")).toHaveTextContent("Modified");
    expect(fake.calls.find((c) => c.cmd === "list_external_files")?.args).toEqual({ workspaceId: "w" });

    act(() => state().setActiveWorkspace(null));
    expect(screen.getByText("No workspace active")).toBeInTheDocument();
  });

  it("shows the empty hint, and logs failed loads keeping what it shows", async () => {
    setup({}, []);
    render(<ExternalFilesList />);
    expect(await screen.findByText("No external files open")).toBeInTheDocument();
    expect(screen.getByText("Configure external editor settings in Preferences → External Editor")).toBeInTheDocument();

    const failing = setup({
      list_external_files: () => {
        throw "database is locked";
      },
      get_editor_preferences: () => {
        throw "no profile";
      },
    });
    act(() => state().refreshExternalFiles());
    await waitFor(() =>
      expect(logTexts()).toEqual([
        "error: Failed to load external files: database is locked",
        "error: Failed to load editor preferences: no profile",
      ]),
    );
    expect(failing.names()).toEqual(["list_external_files", "get_editor_preferences"]);
  });

  it("reloads when the refresh counter grows, the workspace changes, or a file opens in this workspace", async () => {
    const fake = setup();
    await renderList();
    const lists = () => fake.calls.filter((c) => c.cmd === "list_external_files").map((c) => c.args.workspaceId);
    expect(lists()).toEqual(["w"]);
    act(() => fake.emit("external-file-opened", { file_id: "f9", workspace_id: "w2" }));
    act(() => fake.emit("external-file-opened", { file_id: "f9", workspace_id: "w" }));
    act(() => state().refreshExternalFiles());
    act(() => state().setActiveWorkspace("w2"));
    await waitFor(() => expect(lists()).toEqual(["w", "w", "w", "w2"]));
  });

  it("follows the changed, synced and sync-error events", async () => {
    const fake = setup({ get_editor_preferences: () => prefs({ autoSync: true }) });
    const item = await renderList();
    await act(async () => fake.emit("external-file-changed", { file_id: "f1" }));
    expect(within(item).getByTitle("File has unsaved changes - click sync to upload")).toBeInTheDocument();

    fake.handlers.sync_external_file = () => new Promise(() => undefined);
    await userEvent.click(within(item).getByRole("button", { name: /Sync Now/ }));
    expect(within(item).getByTitle("Syncing to server...")).toBeInTheDocument();
    expect(within(item).getByRole("button", { name: "Syncing..." })).toBeDisabled();
    act(() => fake.emit("external-file-sync-error", { file_id: "f1", error: "connection reset" }));
    expect(within(item).getByRole("button", { name: /Sync Now/ })).toBeEnabled();

    act(() => fake.emit("external-file-synced", { file_id: "f1" }));
    expect(within(item).getByTitle("All changes saved to server")).toBeInTheDocument();
    expect(logTexts()).toEqual([
      'info: Uploading "nginx.conf" to server...',
      "error: Failed to sync file: connection reset",
      "success: File synced successfully",
    ]);
  });

  it("leaves Syncing on the reply when a save overtook the upload and no event followed", async () => {
    let answer = () => undefined as void;
    const fake = setup({ sync_external_file: () => new Promise<void>((resolve) => (answer = resolve)) });
    const item = await renderList(<ExternalFilesList />);
    act(() => fake.emit("external-file-changed", { file_id: "f1" }));
    await userEvent.click(within(item).getByRole("button", { name: /Sync Now/ }));
    expect(within(item).getByRole("button", { name: "Syncing..." })).toBeDisabled();
    // Saved again during the upload: the back end answers without marking the file synced.
    act(() => fake.emit("external-file-changed", { file_id: "f1" }));
    await act(async () => answer());
    expect(within(item).getByTitle("File has unsaved changes - click sync to upload")).toHaveTextContent("Modified");
    await userEvent.click(within(item).getByRole("button", { name: /Sync Now/ }));
    expect(syncCalls(fake)).toEqual([{ fileId: "f1" }, { fileId: "f1" }]);
  });

  it.each([
    ["the first failure, retry refused", [false], ["boom"], 1],
    ["a failed retry offers none", [true], ["boom", "boom again"], 2],
    ["a retry that succeeds", [true], ["boom"], 2],
  ])("Sync Now: %s", async (_, answers, failures, syncs) => {
    const errors = [...failures];
    const fake = setup({
      sync_external_file: () => {
        const e = errors.shift();
        if (e) throw e;
      },
    });
    const native = vi.spyOn(window, "confirm");
    const item = await renderList(<ExternalFilesList />);
    act(() => fake.emit("external-file-changed", { file_id: "f1" }));
    await userEvent.click(within(item).getByRole("button", { name: /Sync Now/ }));
    // The app's own question, Cancel first; a failed retry asks no more.
    const question = await screen.findByRole("dialog", { name: "Sync Failed" });
    expect(question).toHaveTextContent("Failed to sync file: boom");
    expect(question).toHaveTextContent("Would you like to retry?");
    expect(within(question).getByRole("button", { name: "Cancel" })).toHaveFocus();
    await userEvent.click(within(question).getByRole("button", { name: answers[0] ? "Retry" : "Cancel" }));
    await waitFor(() => expect(syncCalls(fake)).toHaveLength(syncs));
    await flush();
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(native).not.toHaveBeenCalled();
    expect(syncCalls(fake)).toEqual(Array(syncs).fill({ fileId: "f1" }));
    expect(logTexts()).toContain('error: Failed to upload "nginx.conf": boom');
  });

  it.each([
    ["a synced file closes at once, cleaning up as the preferences say", true, undefined, prefs, false],
    ["refusing for an unsynced file keeps it and sends nothing", false, false, prefs, null],
    ["without preferences the copy is cleaned up", false, true, () => {
      throw "no profile";
    }, true],
  ])("Close file: %s", async (_, synced, answer, loadPrefs, cleanup) => {
    const fake = setup({ get_editor_preferences: loadPrefs }, [file("f1", "/etc/nginx/nginx.conf", { isSynced: synced })]);
    const native = vi.spyOn(window, "confirm");
    const item = await renderList(<ExternalFilesList />);
    await flush();
    await userEvent.click(within(item).getByRole("button", { name: /Close file/ }));
    const question = screen.queryByRole("dialog", { name: "Close File?" });
    expect(question !== null).toBe(!synced);
    if (question) {
      expect(question).toHaveTextContent("This file has unsaved changes. Close anyway?");
      expect(within(question).getByRole("button", { name: "Cancel" })).toHaveFocus();
      await userEvent.click(within(question).getByRole("button", { name: answer ? "Close Anyway" : "Cancel" }));
      expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    }
    expect(native).not.toHaveBeenCalled();
    const closes = fake.calls.filter((c) => c.cmd === "close_external_file").map((c) => c.args);
    if (cleanup === null) {
      expect(closes).toEqual([]);
      expect(screen.getByRole("listitem", { name: "nginx.conf" })).toBeInTheDocument();
    } else {
      expect(closes).toEqual([{ fileId: "f1", cleanup }]);
      await waitFor(() => expect(screen.queryByRole("listitem")).not.toBeInTheDocument());
      expect(logTexts()).toContain("info: External file closed");
    }
  });
});

describe("a change made in the external editor", () => {
  it.each([
    ["the back end's auto_sync off wins over preferences that are on", { auto_sync: false }, true, true],
    ["the back end's auto_sync on wins over preferences that are off", { auto_sync: true }, false, false],
    ["without auto_sync, preferences that are off ask", {}, false, true],
    ["without auto_sync, preferences that are on do not ask", {}, true, false],
  ])("%s", async (_, payload, autoSync, asks) => {
    const fake = setup({ get_editor_preferences: () => prefs({ autoSync }) });
    await renderList();
    await act(async () => fake.emit("external-file-changed", { file_id: "f1", ...payload }));
    await flush();
    expect(state().syncConfirmation).toEqual(
      asks ? { fileId: "f1", fileName: "nginx.conf", remotePath: "/etc/nginx/nginx.conf", sessionId: "ssh-1", workspaceId: "w" } : null,
    );
    // The list beside the main view does not ask a second time.
    const waiting = logTexts().filter((l) => l.includes("waiting for confirmation"));
    expect(waiting).toEqual(asks ? ['warning: File "nginx.conf" has been modified - waiting for confirmation'] : []);
    expect(syncCalls(fake)).toEqual([]);
  });

  it("ignores a change to a file the back end no longer has", async () => {
    const fake = setup();
    render(<MainParts />);
    await act(async () => fake.emit("external-file-changed", { file_id: "gone" }));
    await flush();
    expect(state().syncConfirmation).toBeNull();
  });

  it("Accept uploads once, and the badge turns Synced on the synced event", async () => {
    let finish: () => void = () => undefined;
    const fake = setup({ sync_external_file: () => new Promise<void>((r) => (finish = r)) });
    const item = await renderList();
    await act(async () => fake.emit("external-file-changed", { file_id: "f1" }));
    const modal = await screen.findByRole("dialog", { name: "File Modified in External Editor" });
    expect(modal).toHaveTextContent("Remote Path: /etc/nginx/nginx.conf");
    const trigger = state().externalFilesRefreshTrigger;

    const accept = within(modal).getByRole("button", { name: "Accept & Upload" });
    await userEvent.click(accept);
    await userEvent.click(accept);
    await act(async () => finish());
    expect(syncCalls(fake)).toEqual([{ fileId: "f1" }]);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(state().externalFilesRefreshTrigger).toBe(trigger + 1);
    expect(toastTexts()).toEqual(['success: "nginx.conf" uploaded successfully']);

    act(() => fake.emit("external-file-synced", { file_id: "f1" }));
    expect(within(screen.getByRole("listitem", { name: "nginx.conf" })).getByText("Synced")).toBeInTheDocument();
    expect(item).toBeDefined();
  });

  it.each(["Reject Changes", "Close dialog"])("%s discards without uploading", async (button) => {
    const fake = setup();
    await renderList();
    await act(async () => fake.emit("external-file-changed", { file_id: "f1" }));
    await userEvent.click(await screen.findByRole("button", { name: button }));
    expect(state().syncConfirmation).toBeNull();
    expect(syncCalls(fake)).toEqual([]);
    expect(logTexts()).toContain('info: Changes to "nginx.conf" discarded');
    expect(toastTexts()).toEqual(["info: Changes discarded"]);
  });

  it("keeps the modal when the upload fails", async () => {
    const fake = setup({
      sync_external_file: () => {
        throw "Permission denied";
      },
    });
    await renderList();
    await act(async () => fake.emit("external-file-changed", { file_id: "f1" }));
    await userEvent.click(await screen.findByRole("button", { name: "Accept & Upload" }));
    expect(screen.getByRole("dialog", { name: "File Modified in External Editor" })).toBeInTheDocument();
    expect(state().syncConfirmation).not.toBeNull();
    expect(toastTexts()).toEqual(['error: Failed to upload "nginx.conf": Permission denied']);
    expect(logTexts()).toContain('error: Failed to upload "nginx.conf": Permission denied');
  });
});

describe("the upload question inside a file manager", () => {
  const pending = { fileId: "f1", fileName: "nginx.conf", remotePath: "/etc/nginx/nginx.conf", sessionId: "ssh-1", workspaceId: "w" };

  it("shows only in the file's workspace", () => {
    setup();
    useAppStore.setState({ syncConfirmation: pending });
    render(<SyncConfirmationInline workspaceId="w2" onUploaded={() => undefined} />);
    expect(screen.queryByRole("region")).not.toBeInTheDocument();
  });

  it.each([
    ["a successful upload refreshes", undefined, true],
    ["a failed upload is only logged", "Permission denied", false],
  ])("Accept clears the question first; %s", async (_, error, uploaded) => {
    const fake = setup({
      sync_external_file: () => {
        if (error) throw error;
      },
    });
    useAppStore.setState({ syncConfirmation: pending });
    const onUploaded = vi.fn();
    render(<SyncConfirmationInline workspaceId="w" onUploaded={onUploaded} />);
    await userEvent.click(within(screen.getByRole("region")).getByRole("button", { name: "Accept & Upload" }));
    await flush();
    expect(state().syncConfirmation).toBeNull();
    expect(syncCalls(fake)).toEqual([{ fileId: "f1" }]);
    expect(onUploaded).toHaveBeenCalledTimes(uploaded ? 1 : 0);
    expect(state().externalFilesRefreshTrigger).toBe(uploaded ? 1 : 0);
    expect(toastTexts()).toEqual([]);
  });

  it("Reject logs and clears without a toast", async () => {
    const fake = setup();
    useAppStore.setState({ syncConfirmation: pending });
    render(<SyncConfirmationInline workspaceId="w" onUploaded={() => undefined} />);
    await userEvent.click(screen.getByRole("button", { name: "Reject Changes" }));
    expect(state().syncConfirmation).toBeNull();
    expect(logTexts()).toEqual(['info: Changes to "nginx.conf" discarded']);
    expect(toastTexts()).toEqual([]);
    expect(syncCalls(fake)).toEqual([]);
  });
});
