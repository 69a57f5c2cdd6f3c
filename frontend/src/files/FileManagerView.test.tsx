import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../store/appStore";
import { bridgeFor, entry, fileTab, holdingProbe, panePaths, type Tree, WS } from "./fileFixtures";
import { logTexts, resetStore, server, toastTexts } from "../test/workspaceFixtures";
import { FileManagerView } from "./FileManagerView";

function mount(protocol?: string, username = "deploy") {
  const t = fileTab(protocol, username);
  return render(
    <FileManagerView sessionId={t.sessionId} workspaceId={WS} tabId={t.id} username={username} protocol={protocol} />,
  );
}

const submitPath = async (pane: HTMLElement, path: string) => {
  await userEvent.click(within(pane).getByRole("button", { name: "Edit path manually" }));
  const field = within(pane).getByRole("textbox", { name: "Path" });
  await userEvent.clear(field);
  await userEvent.type(field, `${path}{Enter}`);
};

const remotePane = () => screen.getByRole("region", { name: "Remote files" });
const localPane = () => screen.getByRole("region", { name: "Local files" });
const row = (pane: HTMLElement, name: string) =>
  within(pane)
    .getAllByRole("row")
    .find((r) => r.querySelector(".fm-name")?.textContent === name)!;
const names = (pane: HTMLElement) => within(pane).queryAllByRole("row").map((r) => r.querySelector(".fm-name")?.textContent);

beforeEach(() => {
  resetStore([server("srv", "web")]);
  useAppStore.setState({ transfers: [] });
});

describe("the Home button", () => {
  it("goes back to the start folder found when the tab opened", async () => {
    bridgeFor({ "/home/deploy": [entry("/home/deploy", "start.txt")], "/tmp": [entry("/tmp", "mine.txt")] }, { "/home/ada": [] });
    mount();
    const pane = remotePane();
    await within(pane).findByText("start.txt");
    await submitPath(pane, "/tmp");
    await within(pane).findByText("mine.txt");
    await userEvent.click(within(pane).getByRole("button", { name: "Go to Home Directory" }));
    await within(pane).findByText("start.txt");
    expect(panePaths().remote).toBe("/home/deploy");
  });

  it("is not there while no start folder is known", async () => {
    bridgeFor({ "/": [entry("/", "etc", { is_directory: true })] }, { "/home/ada": [] });
    mount(undefined, "");
    await within(remotePane()).findByText("etc");
    expect(within(remotePane()).queryByRole("button", { name: "Go to Home Directory" })).toBeNull();
  });
});

describe("the path bar while the tab opens", () => {
  const remote: Tree = {
    "/home/deploy": [entry("/home/deploy", "start.txt")],
    "/srv/www": [entry("/srv/www", "saved.txt")],
  };
  const local: Tree = { "/home/ada": [entry("/home/ada", "home.txt")] };

  it("keeps the open path box and its text when the start folder lands; the pencil stays out of the crumbs", async () => {
    const probe = holdingProbe(remote, "/home/deploy");
    bridgeFor(remote, local, { sftp_list_directory: probe.list });
    mount();
    const pane = remotePane();
    await userEvent.click(within(pane).getByRole("button", { name: "Edit path manually" }));
    await userEvent.type(within(pane).getByRole("textbox", { name: "Path" }), "srv");
    await act(async () => probe.release());
    await within(pane).findByText("start.txt");
    expect(within(pane).getByText("/home/deploy")).toHaveClass("fm-pane-path");
    const field = within(pane).getByRole("textbox", { name: "Path" });
    expect(field).toHaveValue("/srv");
    expect(field).toHaveFocus();
    await userEvent.type(field, "/www{Enter}");
    await within(pane).findByText("saved.txt");
    expect(panePaths().remote).toBe("/srv/www");

    // The crumbs scroll on their own; the pencil beside them does not move with them.
    const crumbs = within(pane).getByRole("navigation", { name: "Breadcrumb" });
    expect(within(crumbs).getByRole("button", { name: "www" })).toBeInTheDocument();
    expect(within(crumbs).queryByRole("button", { name: "Edit path manually" })).toBeNull();
    expect(within(pane).getByRole("button", { name: "Edit path manually" })).toHaveAttribute("title", "Edit path manually");
  });

});

describe("panes", () => {
  const remote: Tree = {
    "/home/deploy": [
      entry("/home/deploy", "b.txt", { size: 5 }),
      entry("/home/deploy", "a.txt", { size: 50 }),
      entry("/home/deploy", "www", { is_directory: true, size: 4096 }),
    ],
    "/home/deploy/www": [entry("/home/deploy/www", "index.html")],
    "/home": [entry("/home", "deploy", { is_directory: true })],
    "/": [],
  };

  it("sorts, selects by click, Ctrl+click and box, and navigates", async () => {
    bridgeFor(remote, { "/home/ada": [] });
    mount();
    await within(remotePane()).findByText("a.txt");
    expect(names(remotePane())).toEqual(["www", "a.txt", "b.txt"]);
    await userEvent.selectOptions(within(remotePane()).getByRole("combobox", { name: "Sort files" }), "Size (High → Low)");
    expect(names(remotePane())).toEqual(["www", "a.txt", "b.txt"]);
    await userEvent.selectOptions(within(remotePane()).getByRole("combobox", { name: "Sort files" }), "Size (Low → High)");
    expect(names(remotePane())).toEqual(["www", "b.txt", "a.txt"]);

    await userEvent.click(row(remotePane(), "a.txt"));
    await userEvent.click(row(remotePane(), "b.txt"));
    expect(within(remotePane()).queryByText("(1 selected)")).toBeInTheDocument();
    fireEvent.click(row(remotePane(), "a.txt"), { ctrlKey: true });
    expect(within(remotePane()).getByText("(2 selected)")).toBeInTheDocument();
    expect(within(remotePane()).getByRole("button", { name: "Download 2 file(s)" })).toBeEnabled();
    await userEvent.click(within(row(remotePane(), "b.txt")).getByRole("checkbox"));
    expect(within(remotePane()).getByText("(1 selected)")).toBeInTheDocument();
    const all = within(remotePane()).getByRole("checkbox", { name: "Select All" }) as HTMLInputElement;
    expect(all.indeterminate).toBe(true);
    await userEvent.click(all);
    expect(within(remotePane()).getByText("(3 selected)")).toBeInTheDocument();
    await userEvent.click(within(remotePane()).getByRole("checkbox", { name: "Deselect All" }));
    expect(within(remotePane()).getByRole("button", { name: "Download 0 file(s)" })).toBeDisabled();

    await userEvent.dblClick(row(remotePane(), "www"));
    await within(remotePane()).findByText("index.html");
    await userEvent.click(within(remotePane()).getByRole("button", { name: "home" }));
    await within(remotePane()).findByText("deploy");
    await userEvent.click(within(remotePane()).getByRole("button", { name: "Edit path manually" }));
    const field = within(remotePane()).getByRole("textbox", { name: "Path" });
    await userEvent.clear(field);
    await userEvent.type(field, "  /home/deploy/www  {Enter}");
    await within(remotePane()).findByText("index.html");
    expect(useAppStore.getState().sftpSessions.get("s-t")?.remotePath).toBe("/home/deploy/www");
    // Escape gives the path bar back unchanged.
    await userEvent.click(within(remotePane()).getByRole("button", { name: "Edit path manually" }));
    await userEvent.type(within(remotePane()).getByRole("textbox", { name: "Path" }), "/nowhere{Escape}");
    expect(within(remotePane()).queryByRole("textbox", { name: "Path" })).toBeNull();
    expect(useAppStore.getState().sftpSessions.get("s-t")?.remotePath).toBe("/home/deploy/www");
  });

  it("moves the selection with the arrow keys and opens a folder with Enter, keeping the focus in the list", async () => {
    const tree: Tree = {
      ...remote,
      "/home/deploy/www": [...remote["/home/deploy/www"], entry("/home/deploy/www", "empty", { is_directory: true })],
      "/home/deploy/www/empty": [],
    };
    const bridge = bridgeFor(tree, { "/home/ada": [] }, { read_remote_file: () => "hello" });
    mount();
    await within(remotePane()).findByText("a.txt");
    const list = within(remotePane()).getByRole("grid");
    const selectedNames = () =>
      within(remotePane())
        .queryAllByRole("row", { selected: true })
        .map((r) => r.querySelector(".fm-name")?.textContent);
    await userEvent.click(row(remotePane(), "a.txt"));
    expect(list).toHaveFocus();

    await userEvent.keyboard("{ArrowDown}");
    expect(selectedNames()).toEqual(["b.txt"]);
    await userEvent.keyboard("{ArrowDown}");
    expect(selectedNames()).toEqual(["b.txt"]);
    await userEvent.keyboard("{ArrowUp}{ArrowUp}");
    expect(selectedNames()).toEqual(["www"]);
    expect(within(remotePane()).getByText("(1 selected)")).toBeInTheDocument();

    await userEvent.keyboard("{Enter}");
    await within(remotePane()).findByText("index.html");
    expect(useAppStore.getState().sftpSessions.get("s-t")?.remotePath).toBe("/home/deploy/www");
    expect(within(remotePane()).getByRole("grid")).toHaveFocus();
    expect(selectedNames()).toEqual([]);

    // In the new folder the first Down takes the first row; Enter on a file does what a double click does: nothing.
    await userEvent.keyboard("{ArrowDown}{ArrowDown}");
    expect(selectedNames()).toEqual(["index.html"]);
    await userEvent.keyboard("{Enter}");
    expect(useAppStore.getState().sftpSessions.get("s-t")?.remotePath).toBe("/home/deploy/www");
    expect(bridge.names()).not.toContain("read_remote_file");

    // An empty folder has no list: the focus stays with the pane, not the page.
    await userEvent.keyboard("{ArrowUp}{Enter}");
    await within(remotePane()).findByText("No files or folders");
    expect(remotePane()).toHaveFocus();
  });

  it("opens the one selected remote file with the keys only while its pane has the focus", async () => {
    const bridge = bridgeFor(remote, { "/home/ada": [entry("/home/ada", "l.txt")] }, {
      read_remote_file: () => "hello",
      open_in_external_editor: () => ({ id: "ext-1" }),
    });
    mount();
    await within(remotePane()).findByText("a.txt");
    await userEvent.click(row(remotePane(), "a.txt"));
    await userEvent.keyboard("{Control>}{Shift>}E{/Shift}{/Control}");
    await waitFor(() => expect(logTexts()).toContain("success: Opened a.txt in editor"));
    const ws = useAppStore.getState().workspaces[0];
    expect(ws.tabs.at(-1)).toMatchObject({ title: "a.txt", type: "editor", filePath: "/home/deploy/a.txt", fileContent: "hello", sessionId: "s-t" });
    expect(ws.activeTabId).toBe(ws.tabs.at(-1)!.id);

    await userEvent.click(row(remotePane(), "a.txt"));
    await userEvent.keyboard("{Control>}e{/Control}");
    await waitFor(() => expect(logTexts()).toContain("success: Opened a.txt in external editor (ID: ext-1)"));
    expect(bridge.calls.find((c) => c.cmd === "open_in_external_editor")?.args).toEqual({
      sessionId: "s-t",
      remotePath: "/home/deploy/a.txt",
      workspaceId: WS,
    });

    // A directory, two files, or the local pane: the keys do nothing here.
    const before = bridge.calls.length;
    await userEvent.click(row(remotePane(), "www"));
    await userEvent.keyboard("{Control>}e{/Control}");
    await userEvent.click(row(localPane(), "l.txt"));
    await userEvent.keyboard("{Control>}e{/Control}{Control>}{Shift>}E{/Shift}{/Control}");
    expect(bridge.calls.slice(before).filter((c) => /remote_file|external/.test(c.cmd))).toEqual([]);
  });

  it("offers the editors on a remote file's right click", async () => {
    bridgeFor(remote, { "/home/ada": [] }, { open_in_external_editor: () => { throw "EDITOR_NOT_FOUND:subl"; } });
    mount();
    await within(remotePane()).findByText("a.txt");
    fireEvent.contextMenu(row(remotePane(), "www"));
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.contextMenu(row(remotePane(), "a.txt"), { clientX: 40, clientY: 50 });
    const menu = screen.getByRole("menu", { name: "a.txt" });
    expect(within(menu).getByRole("menuitem", { name: /Open with Built-in Editor.*Ctrl\+Shift\+E/ })).toBeInTheDocument();
    await userEvent.click(within(menu).getByRole("menuitem", { name: /Open with Configured Editor.*Ctrl\+E/ }));
    await waitFor(() => expect(logTexts()).toContain("error: subl is not installed or not found in PATH"));
  });
});

describe("changes", () => {
  it("renames, creates folders and deletes, stopping at the first failed remote delete", async () => {
    const remote: Tree = { "/home/deploy": ["a", "b", "c"].map((n) => entry("/home/deploy", n)) };
    const bridge = bridgeFor(remote, { "/home/ada": [entry("/home/ada", "x.txt")] }, {
      sftp_rename: () => null,
      sftp_create_folder: () => null,
      sftp_delete: (a) => {
        if (a.path === "/home/deploy/b") throw "Permission denied";
        return null;
      },
      rename_local_file: () => null,
    });
    mount();
    await within(remotePane()).findByText("a");

    await userEvent.click(row(remotePane(), "a"));
    await userEvent.click(within(remotePane()).getByRole("button", { name: "Edit options" }));
    await userEvent.click(screen.getByRole("menuitem", { name: "Rename File" }));
    const input = screen.getByPlaceholderText("new-name");
    expect(input).toHaveValue("a");
    await userEvent.clear(input);
    expect(screen.getByRole("button", { name: "Confirm" })).toBeDisabled();
    await userEvent.type(input, " z {Enter}");
    await waitFor(() => expect(logTexts()).toContain("success: Renamed to z"));
    expect(bridge.calls.find((c) => c.cmd === "sftp_rename")?.args).toEqual({ sessionId: "s-t", oldPath: "/home/deploy/a", newPath: "/home/deploy/z" });

    await userEvent.click(within(remotePane()).getByRole("button", { name: "New Folder" }));
    expect(screen.getByText("Enter folder name for remote directory:")).toBeInTheDocument();
    await userEvent.type(screen.getByPlaceholderText("folder-name"), "logs{Enter}");
    await waitFor(() => expect(logTexts()).toContain("success: Created remote folder logs"));
    expect(bridge.calls.find((c) => c.cmd === "sftp_create_folder")?.args).toEqual({ sessionId: "s-t", path: "/home/deploy/logs" });

    await userEvent.click(within(remotePane()).getByRole("checkbox", { name: "Select All" }));
    await userEvent.click(within(remotePane()).getByRole("button", { name: "Delete 3 file(s)" }));
    const dialog = screen.getByRole("dialog", { name: "Confirm Delete" });
    expect(dialog).toHaveTextContent("Are you sure you want to delete these 3 files? This action cannot be undone.");
    await userEvent.click(within(dialog).getByRole("button", { name: "Delete 3 Files" }));
    await waitFor(() => expect(logTexts()).toContain("error: Failed to delete files: Permission denied"));
    expect(bridge.calls.filter((c) => c.cmd === "sftp_delete").map((c) => c.args.path)).toEqual(["/home/deploy/a", "/home/deploy/b"]);
    expect(within(remotePane()).queryByText("(3 selected)")).toBeNull();
    expect(screen.queryByRole("alertdialog", { name: "Connection Lost" })).toBeNull();

    await userEvent.click(row(localPane(), "x.txt"));
    await userEvent.click(within(localPane()).getByRole("button", { name: "Edit options" }));
    expect(screen.queryByRole("menuitem", { name: /Editor/ })).toBeNull();
    await userEvent.click(screen.getByRole("menuitem", { name: "Rename File" }));
    await userEvent.type(screen.getByPlaceholderText("new-name"), "{Control>}a{/Control}y.txt{Enter}");
    await waitFor(() => expect(bridge.calls.find((c) => c.cmd === "rename_local_file")?.args).toEqual({ oldPath: "/home/ada/x.txt", newPath: "/home/ada/y.txt" }));
  });
});

describe("transfers", () => {
  it("uploads a dropped local row over SFTP; a row dropped on its own pane does nothing", async () => {
    let finish: () => void = () => {};
    const bridge = bridgeFor({ "/home/deploy": [] }, { "/home/ada": [entry("/home/ada", "up.txt", { size: 2048 })] }, {
      sftp_upload_file: () => new Promise<null>((r) => (finish = () => r(null))),
    });
    mount();
    await within(localPane()).findByText("up.txt");
    const dt = { data: {} as Record<string, string>, setData(k: string, v: string) { this.data[k] = v; }, getData(k: string) { return this.data[k]; }, effectAllowed: "" };
    fireEvent.dragStart(row(localPane(), "up.txt"), { dataTransfer: dt });
    fireEvent.dragOver(localPane(), { dataTransfer: dt });
    expect(within(localPane()).queryByText(/Drop to/)).toBeNull();
    fireEvent.drop(localPane(), { dataTransfer: dt });
    expect(bridge.names()).not.toContain("sftp_upload_file");

    fireEvent.dragOver(remotePane(), { dataTransfer: dt });
    expect(within(remotePane()).getByText("Drop to Upload")).toBeInTheDocument();
    expect(within(remotePane()).getByText("Release to transfer the file to server")).toBeInTheDocument();
    fireEvent.drop(remotePane(), { dataTransfer: dt });
    await waitFor(() => expect(bridge.names()).toContain("sftp_upload_file"));
    const call = bridge.calls.find((c) => c.cmd === "sftp_upload_file")!;
    expect(call.args).toMatchObject({ sessionId: "s-t", localPath: "/home/ada/up.txt", remotePath: "/home/deploy/up.txt" });
    expect(useAppStore.getState().transfers[0]).toMatchObject({ id: call.args.transferId, status: "active", size: 2048 });
    await act(async () => finish());
    await waitFor(() => expect(logTexts()).toContain("success: Uploaded up.txt"));
  });
});

describe("lost connection", () => {
  it("covers the view on a lost-connection error, refuses work, and reconnects to a new session", async () => {
    let dead = false;
    const bridge = bridgeFor({ "/home/deploy": [entry("/home/deploy", "a.txt")] }, { "/home/ada": [] }, {
      sftp_list_directory: (a) => {
        if (dead && a.sessionId === "s-t") throw "SFTP error: Connection reset by peer";
        return [entry("/home/deploy", "a.txt")];
      },
      ssh_connect: () => "s-new",
    });
    mount();
    await within(remotePane()).findByText("a.txt");
    dead = true;
    await userEvent.click(within(remotePane()).getByRole("button", { name: "Refresh" }));
    const overlay = await screen.findByRole("alertdialog", { name: "Connection Lost" });
    expect(overlay).toHaveTextContent("The SSH connection has been lost. File operations are no longer available.");
    expect(overlay).toHaveTextContent("Or close this tab and open a new SFTP browser");

    await userEvent.click(within(overlay).getByRole("button", { name: "Reconnect" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(useAppStore.getState().workspaces[0].tabs[0].sessionId).toBe("s-new");
    expect(bridge.calls.find((c) => c.cmd === "ssh_connect")?.args).toEqual({ serverId: "srv" });
    await waitFor(() => expect(logTexts()).toContain("info: Reloaded directory: /home/deploy"));
    expect(logTexts()).toEqual(expect.arrayContaining(["info: Reconnecting SFTP to web...", "success: Reconnected to web"]));
  });
  it("marks the view lost on the session's end and refuses downloads", async () => {
    let ended = false;
    const bridge = bridgeFor({ "/home/deploy": [entry("/home/deploy", "a.txt")] }, { "/home/ada": [] }, {
      sftp_list_directory: () => {
        if (ended) throw "SSH error: Failed to open channel: the connection was lost";
        return [entry("/home/deploy", "a.txt")];
      },
      ssh_connect: () => {
        throw "Connection refused";
      },
    });
    mount();
    await within(remotePane()).findByText("a.txt");
    await userEvent.click(row(remotePane(), "a.txt"));
    ended = true;
    act(() => bridge.emit("ssh-status-s-t", "disconnected"));
    await waitFor(() => expect(logTexts()).toContain("error: SSH connection lost - SFTP browser is now inactive"));
    await userEvent.click(within(remotePane()).getByRole("button", { name: "Download 1 file(s)" }));
    expect(logTexts()).toContain("error: Cannot download - connection lost");
    expect(bridge.names()).not.toContain("sftp_download_file");
    await userEvent.click(screen.getByRole("button", { name: "Reconnect" }));
    await waitFor(() => expect(logTexts()).toContain("error: Reconnection failed: Connection refused"));
    const overlay = screen.getByRole("alertdialog", { name: "Connection Lost" });
    // The overlay covers the remote pane alone; the local side keeps working.
    expect(overlay.parentElement).toContainElement(remotePane());
    expect(overlay.parentElement).not.toContainElement(localPane());
    bridge.handlers.get_local_directory = () => [entry("/home/ada", "fresh.txt")];
    await userEvent.click(within(localPane()).getByRole("button", { name: "Refresh" }));
    await userEvent.click(await within(localPane()).findByText("fresh.txt"));
    expect(within(localPane()).getByText("(1 selected)")).toBeInTheDocument();
  });

  it("offers no reconnect for FTP", async () => {
    bridgeFor({ "/home/deploy": [] }, { "/home/ada": [] }, {
      ftp_list_directory: (a) => {
        if (a.path === "/gone") throw "FTP error: Broken pipe";
        return [entry("/", "gone", { is_directory: true })];
      },
    });
    mount("ftp");
    await userEvent.dblClick(await within(remotePane()).findByText("gone"));
    const overlay = await screen.findByRole("alertdialog", { name: "Connection Lost" });
    expect(within(overlay).queryByRole("button", { name: "Reconnect" })).toBeNull();
  });
});

describe("a folder that does not list", () => {
  // What a server answers that cannot start SFTP: a forced command that ends
  // every channel at once (the shell too), or a limit of one session that the
  // tab's own shell takes.
  it.each([
    ["a forced command ends every channel", "SSH error: Failed to create SFTP session: the SFTP channel was closed", true],
    ["one session, the shell's", "SSH error: Failed to open SFTP channel: the server allows no more sessions on this connection", false],
  ])("shows its error in the pane, never an empty folder, and lists again on Retry: %s", async (_, failure, shellEnds) => {
    let failing = true;
    const bridge = bridgeFor({ "/": [entry("/", "etc", { is_directory: true })] }, { "/home/ada": [entry("/home/ada", "notes.txt")] }, {
      sftp_list_directory: (a) => {
        if (failing) throw failure;
        return a.path === "/" ? [entry("/", "etc", { is_directory: true })] : [];
      },
    });
    mount();
    const pane = remotePane();
    const shown = await within(pane).findByRole("alert");
    if (shellEnds) {
      const checks = bridge.names().length;
      act(() => bridge.emit("ssh-status-s-t", "disconnected"));
      await waitFor(() => expect(bridge.names().length).toBeGreaterThan(checks));
      await act(() => Promise.resolve());
    }
    expect(shown).toHaveTextContent(failure);
    expect(within(pane).queryByText("No files or folders")).toBeNull();
    // The connection lives: no overlay, and the local side lists as ever.
    expect(screen.queryByRole("alertdialog", { name: "Connection Lost" })).toBeNull();
    expect(await within(localPane()).findByText("notes.txt")).toBeInTheDocument();
    expect(logTexts()).toContain(`error: Failed to load remote directory: ${failure}`);

    failing = false;
    await userEvent.click(within(shown).getByRole("button", { name: "Retry" }));
    expect(await within(pane).findByText("etc")).toBeInTheDocument();
    expect(within(pane).queryByRole("alert")).toBeNull();
  });

  it("says it is loading, not empty, while the start folder is looked up", async () => {
    const remote: Tree = { "/home/deploy": [entry("/home/deploy", "start.txt")] };
    const probe = holdingProbe(remote, "/home/deploy");
    bridgeFor(remote, { "/home/ada": [] }, { sftp_list_directory: probe.list });
    mount();
    const pane = remotePane();
    expect(within(pane).getByText("Loading files...")).toBeInTheDocument();
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(within(pane).getByText("Loading files...")).toBeInTheDocument();
    expect(within(pane).queryByText("No files or folders")).toBeNull();
    await act(async () => probe.release());
    expect(await within(pane).findByText("start.txt")).toBeInTheDocument();
  });

  it("keeps a listed folder when the user's move elsewhere fails; its own folder failing shows the error until a listing lands", async () => {
    const remote: Tree = { "/home/deploy": [entry("/home/deploy", "a.txt")] };
    bridgeFor(remote, { "/home/ada": [] });
    mount();
    const pane = remotePane();
    await within(pane).findByText("a.txt");

    // Shown where the user acted; the folder on screen stays.
    await submitPath(pane, "/nowhere");
    await waitFor(() => expect(toastTexts()).toContain("error: Failed to load remote directory: No such file or directory"));
    expect(within(pane).getByText("a.txt")).toBeInTheDocument();
    expect(within(pane).queryByRole("alert")).toBeNull();

    // The folder on screen goes: its listing is no longer true.
    delete remote["/home/deploy"];
    await userEvent.click(within(pane).getByRole("button", { name: "Refresh" }));
    const shown = await within(pane).findByRole("alert");
    expect(shown).toHaveTextContent("/home/deploy");
    expect(shown).toHaveTextContent("No such file or directory");
    expect(within(pane).queryByText("a.txt")).toBeNull();

    // Back, and empty: a listing that lands clears the error and says so.
    remote["/home/deploy"] = [];
    await userEvent.click(within(pane).getByRole("button", { name: "Refresh" }));
    expect(await within(pane).findByText("No files or folders")).toBeInTheDocument();
    expect(within(pane).queryByRole("alert")).toBeNull();
  });
});

describe("a large folder", () => {
  it("puts only the rows in view into the page and keeps the place on a refresh", async () => {
    const many = (prefix: string) => Array.from({ length: 10000 }, (_, i) => entry("/big", `${prefix}${String(i).padStart(5, "0")}`));
    bridgeFor({ "/home/deploy": many("f"), "/": many("r") }, { "/home/ada": [] });
    mount();
    await within(remotePane()).findByText("f00000");
    const shown = within(remotePane()).getAllByRole("row");
    expect(shown.length).toBeLessThan(100);
    expect(within(remotePane()).getByRole("grid")).toHaveAttribute("aria-rowcount", "10000");
    const list = within(remotePane()).getByRole("grid");
    list.scrollTop = 30 * 9000;
    fireEvent.scroll(list);
    expect(within(remotePane()).getByText("f09000")).toBeInTheDocument();
    expect(within(remotePane()).queryByText("f00000")).toBeNull();

    // A refresh (as during a transfer) keeps the place; another folder starts at its top.
    await userEvent.click(within(remotePane()).getByRole("button", { name: "Refresh" }));
    await waitFor(() => expect(within(remotePane()).queryByText("Loading files...")).toBeNull());
    expect(within(remotePane()).getByRole("grid").scrollTop).toBe(30 * 9000);
    expect(within(remotePane()).getByText("f09000")).toBeInTheDocument();
    await userEvent.click(within(remotePane()).getByRole("button", { name: "Root" }));
    await waitFor(() => expect(within(remotePane()).getByRole("grid").scrollTop).toBe(0));
    expect(within(remotePane()).getByText("r00000")).toBeInTheDocument();

    // A row moved to by the keys is scrolled into view (the list shows 24 rows here).
    await userEvent.click(within(remotePane()).getByText("r00023"));
    await userEvent.keyboard("{ArrowDown}");
    expect(within(remotePane()).getByRole("grid").scrollTop).toBe(30 * 25 - 720);
    expect(row(remotePane(), "r00024")).toHaveAttribute("aria-selected", "true");
    await userEvent.keyboard("{ArrowUp}".repeat(24));
    expect(within(remotePane()).getByRole("grid").scrollTop).toBe(0);
    expect(row(remotePane(), "r00000")).toHaveAttribute("aria-selected", "true");
  });
});
