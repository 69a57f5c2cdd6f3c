import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import type { Folder, Server } from "../api/types";
import { useAppStore } from "../store/appStore";
import { installFakeBridge } from "../test/fakeBridge";
import { BackupPage } from "./BackupPage";

type Handlers = Parameters<typeof installFakeBridge>[0];

const server = (id: string) => ({ id, name: id, host: `${id}.example.org`, port: 22 }) as Server;
const folder = (id: string) => ({ id, name: id, parentId: null }) as Folder;
const oldServers = [server("old")];
const oldFolders = [folder("old-folder")];

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

function setup(handlers: Handlers) {
  const bridge = installFakeBridge(handlers);
  const user = userEvent.setup();
  render(<BackupPage />);
  return { bridge, user };
}

const toasts = () => useAppStore.getState().toasts.map(({ type, message }) => ({ type, message }));
const exportButton = () => screen.getByRole("button", { name: /Export to Folder|Exporting\.\.\./ });
const importButton = () => screen.getByRole("button", { name: /Import from Folder|Importing\.\.\./ });

beforeEach(() => useAppStore.setState({ toasts: [], servers: oldServers, folders: oldFolders }));

describe("BackupPage export", () => {
  it("shows the folder written and holds both buttons while it runs", async () => {
    const written = deferred<string>();
    const { user } = setup({ export_full_backup: () => written.promise });
    expect(screen.getByText("Unencrypted Export Notice")).toBeInTheDocument();

    await user.click(exportButton());
    expect(exportButton()).toHaveTextContent("Exporting...");
    expect(exportButton()).toBeDisabled();
    expect(importButton()).toBeDisabled();

    written.resolve("/home/ada/Orvane-Backup-2024-05-01");
    await waitFor(() => expect(exportButton()).toHaveTextContent("Export to Folder"));
    expect(screen.getByText(/Exported to:/)).toHaveTextContent("Exported to: /home/ada/Orvane-Backup-2024-05-01");
    expect(toasts()).toEqual([{ type: "success", message: "Application backup exported successfully!" }]);
    expect(importButton()).toBeEnabled();
  });

  it("reports a failed export with the back end's text", async () => {
    const { user } = setup({
      export_full_backup: () => {
        throw "No space left on device";
      },
    });
    await user.click(exportButton());
    await waitFor(() =>
      expect(toasts()).toEqual([{ type: "error", message: "Failed to export backup: No space left on device" }]),
    );
    expect(screen.queryByText(/Exported to:/)).not.toBeInTheDocument();
    expect(exportButton()).toBeEnabled();
  });
});

describe("BackupPage import", () => {
  const picked = (path: string | null) => ({ "plugin:dialog|open": () => path });

  it("does nothing when the folder picker is cancelled", async () => {
    const choice = deferred<string | null>();
    const { user, bridge } = setup({ "plugin:dialog|open": () => choice.promise });
    await user.click(importButton());
    expect(importButton()).toHaveTextContent("Importing...");
    choice.resolve(null);
    await waitFor(() => expect(importButton()).toHaveTextContent("Import from Folder"));
    expect(bridge.calls).toEqual([
      {
        cmd: "plugin:dialog|open",
        args: { options: { title: "Select Application Backup Folder", directory: true, multiple: false } },
      },
    ]);
    expect(toasts()).toEqual([]);
  });

  it("imports the picked folder and replaces the server and folder lists", async () => {
    const imported = deferred<string>();
    const { user, bridge } = setup({
      ...picked("/backups/orvane"),
      import_full_backup: () => imported.promise,
      list_servers: () => [server("a"), server("b")],
      list_folders: () => [folder("f")],
    });
    await user.click(importButton());
    await waitFor(() => expect(importButton()).toHaveTextContent("Importing..."));
    expect(exportButton()).toBeDisabled();

    imported.resolve("ok");
    await waitFor(() => expect(importButton()).toHaveTextContent("Import from Folder"));
    expect(bridge.calls.find((c) => c.cmd === "import_full_backup")?.args).toEqual({ folderPath: "/backups/orvane" });
    expect(useAppStore.getState().servers.map((s) => s.id)).toEqual(["a", "b"]);
    expect(useAppStore.getState().folders.map((f) => f.id)).toEqual(["f"]);
    expect(toasts()).toEqual([{ type: "success", message: "Application backup imported successfully!" }]);
  });

  it("reports a failed import and leaves the lists alone", async () => {
    const { user, bridge } = setup({
      ...picked("/tmp/not-a-backup"),
      import_full_backup: () => {
        throw "settings.json is missing";
      },
    });
    await user.click(importButton());
    await waitFor(() =>
      expect(toasts()).toEqual([{ type: "error", message: "Failed to import backup: settings.json is missing" }]),
    );
    expect(bridge.names()).not.toContain("list_servers");
    expect(useAppStore.getState().servers).toBe(oldServers);
    expect(useAppStore.getState().folders).toBe(oldFolders);
  });

  it("does not call a completed import failed when the lists cannot be reloaded", async () => {
    const { user } = setup({
      ...picked("/backups/orvane"),
      import_full_backup: () => "ok",
      list_servers: () => [server("new")],
      list_folders: () => {
        throw "database is locked";
      },
    });
    await user.click(importButton());
    await waitFor(() => expect(toasts()).toHaveLength(2));
    expect(toasts()[0]).toEqual({ type: "success", message: "Application backup imported successfully!" });
    expect(toasts()[1].type).toBe("warning");
    expect(toasts()[1].message).toContain("database is locked");
    // Both lists or neither, so folders and servers stay consistent.
    expect(useAppStore.getState().servers).toBe(oldServers);
  });
});
