import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Folder, Server } from "../api/types";
import { useAppStore } from "../store/appStore";
import { keys } from "../store/storage";
import { installFakeBridge } from "../test/fakeBridge";
import { connectToServer } from "../store/workspaceActions";
import { folder, server, treeFolders, treeServers } from "./fixtures";
import { ServerTree } from "./ServerTree";

vi.mock("../store/workspaceActions", () => ({ connectToServer: vi.fn(async () => undefined) }));

function setTree(folders: Folder[], servers: Server[], expanded: string[] = []) {
  useAppStore.setState({ folders, servers, expandedFolders: new Set(expanded), serversLoading: false, toasts: [], logs: [] });
}

beforeEach(() => {
  vi.mocked(connectToServer).mockClear();
  setTree(treeFolders, treeServers);
});

const messages = () => useAppStore.getState().toasts.map((t) => t.message);
const items = () => screen.queryAllByRole("treeitem").map((r) => r.textContent);
const row = (name: string) => screen.getByText(name, { selector: ".tree-name" }).closest<HTMLElement>("[role=treeitem]")!;

async function menuAction(user: ReturnType<typeof userEvent.setup>, name: string, action: string) {
  fireEvent.contextMenu(row(name), { clientX: 40, clientY: 50 });
  await user.click(within(screen.getByRole("menu")).getByRole("menuitem", { name: action }));
}

function dataTransfer() {
  return { setData: vi.fn(), setDragImage: vi.fn(), effectAllowed: "", dropEffect: "" };
}

describe("filtering and layout", () => {
  it("shows a matching server two levels down with the folders on the way drawn open", async () => {
    const user = userEvent.setup();
    render(<ServerTree />);
    await user.type(screen.getByPlaceholderText("Search servers... (⌘K)"), "prod");
    expect(items()).toEqual(["Backups", "Offsite", "prod-db", "staging"]);
    expect(row("Backups")).toHaveAttribute("aria-expanded", "true");
    expect(row("Offsite")).toHaveAttribute("aria-expanded", "true");
    // Drawn open for the search only.
    expect(useAppStore.getState().expandedFolders.size).toBe(0);

    await user.clear(screen.getByPlaceholderText("Search servers... (⌘K)"));
    await user.type(screen.getByPlaceholderText("Search servers... (⌘K)"), "nothing-like-this");
    expect(screen.getByText("No servers found")).toBeInTheDocument();
    expect(screen.getByText("Try a different search")).toBeInTheDocument();
  });

  it("orders subfolders before servers, indents by depth and persists expansion", async () => {
    setTree(treeFolders, treeServers, ["web"]);
    const user = userEvent.setup();
    render(<ServerTree />);
    expect(items()).toEqual(["Backups", "Web", "Web Old", "api", "bastion", "staging"]);
    expect(row("Web Old").style.paddingLeft).toBe("20px");
    expect(row("api").style.paddingLeft).toBe("36px");
    expect(row("bastion").style.paddingLeft).toBe("24px");

    await user.click(row("Backups"));
    expect(items()).toEqual(["Backups", "Offsite", "Web", "Web Old", "api", "bastion", "staging"]);
    expect(JSON.parse(localStorage.getItem(keys.expandedFolders)!)).toEqual(["web", "backups"]);
  });

  it("says how to start when there is nothing", () => {
    setTree([], []);
    render(<ServerTree />);
    expect(screen.getByText("No servers yet")).toBeInTheDocument();
    expect(screen.getByText('Click "Server" to add your first server')).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Server/ })).toHaveAttribute("title", "Add Server");
    expect(screen.getByRole("button", { name: /Folder/ })).toHaveAttribute("title", "Add Folder");
  });

  it("connects when a server row is clicked", async () => {
    const user = userEvent.setup();
    render(<ServerTree />);
    await user.click(row("bastion"));
    expect(connectToServer).toHaveBeenCalledWith(treeServers[1]);
  });
});

describe("connecting to an FTP server", () => {
  const ftp = server("ftp-box", "ftp-box", null, { protocol: "ftp", port: 21 });

  beforeEach(async () => {
    const real = await vi.importActual<typeof import("../store/workspaceActions")>("../store/workspaceActions");
    vi.mocked(connectToServer).mockImplementation(real.connectToServer);
    setTree([], [ftp]);
    useAppStore.setState({ isAuthenticated: true, profileName: "Ada", workspaces: [], activeWorkspaceId: null });
  });

  it.each([
    { outcome: "connected", settle: (p: { resolve: () => void }) => p.resolve(), toast: "FTP connection established" },
    {
      outcome: "refused",
      settle: (p: { reject: () => void }) => p.reject(),
      toast: "Failed to connect: FTP error: 530 Login incorrect.",
    },
  ])("shows the row connecting until the attempt is $outcome, with one connection however often it is clicked", async ({ settle, toast }) => {
    let attempt!: { resolve: () => void; reject: () => void };
    const bridge = installFakeBridge({
      ftp_connect: () =>
        new Promise((resolve, reject) => {
          attempt = { resolve: () => resolve(null), reject: () => reject("FTP error: 530 Login incorrect.") };
        }),
    });
    const user = userEvent.setup();
    render(<ServerTree />);
    await user.click(row("ftp-box"));

    await waitFor(() => expect(row("ftp-box")).toHaveAttribute("aria-busy", "true"));
    expect(within(row("ftp-box")).getByText("Connecting...")).toBeInTheDocument();
    await user.click(row("ftp-box"));
    expect(bridge.names()).toEqual(["ftp_connect"]);
    expect(row("ftp-box")).toHaveAttribute("aria-busy", "true");

    settle(attempt);
    await waitFor(() => expect(messages()).toEqual([toast]));
    expect(row("ftp-box")).not.toHaveAttribute("aria-busy");
    expect(within(row("ftp-box")).queryByText("Connecting...")).toBeNull();
    expect(bridge.names()).toEqual(["ftp_connect"]);
  });
});

describe("drag and drop", () => {
  // A > B > C, and D beside A; a server s at the top and one in C.
  const folders = [folder("a", "A"), folder("b", "B", "a"), folder("c", "C", "b"), folder("d", "D")];
  const servers = [server("s", "solo"), server("deep", "deep", "c")];
  beforeEach(() => setTree(folders, servers, ["a", "b", "c", "d"]));

  it("drags a folder with a blue label and dims its row; refuses its grandchild, moves onto a sibling", async () => {
    const bridge = installFakeBridge({ move_folder: () => null });
    render(<ServerTree />);
    const dt = dataTransfer();
    fireEvent.dragStart(row("A"), { dataTransfer: dt });
    const label = dt.setDragImage.mock.calls[0][0] as HTMLElement;
    expect(label.textContent).toBe("🏢 A");
    expect(label.style.background).toBe("rgb(59, 130, 246)");
    expect(row("A")).toHaveClass("dragging");

    // Not cancelled: the drop is refused.
    expect(fireEvent.dragOver(row("C"), { dataTransfer: dt })).toBe(true);
    fireEvent.drop(row("C"), { dataTransfer: dt });
    expect(bridge.calls).toEqual([]);
    expect(row("A")).not.toHaveClass("dragging");

    fireEvent.dragStart(row("A"), { dataTransfer: dt });
    expect(fireEvent.dragOver(row("D"), { dataTransfer: dt })).toBe(false);
    fireEvent.drop(row("D"), { dataTransfer: dt });
    await waitFor(() => expect(messages()).toEqual(["Folder moved successfully"]));
    expect(bridge.calls).toEqual([{ cmd: "move_folder", args: { id: "a", newParentId: "d" } }]);
    expect(useAppStore.getState().folders.find((f) => f.id === "a")!.parentId).toBe("d");
    expect(row("A")).not.toHaveClass("dragging");
  });

  it.each([
    { name: "deep", target: "D", cmd: "move_server_to_folder", args: { serverId: "deep", folderId: "d" }, toast: "Server moved successfully" },
    { name: "deep", target: null, cmd: "move_server_to_folder", args: { serverId: "deep", folderId: null }, toast: "Server moved to root" },
    { name: "C", target: null, cmd: "move_folder", args: { id: "c", newParentId: null }, toast: "Folder moved to root" },
  ])("drops $name on $target", async ({ name, target, cmd, args, toast }) => {
    const bridge = installFakeBridge({ [cmd]: () => null });
    render(<ServerTree />);
    const dt = dataTransfer();
    fireEvent.dragStart(row(name), { dataTransfer: dt });
    const into = target ? row(target) : screen.getByTestId("server-tree-body");
    fireEvent.dragOver(into, { dataTransfer: dt });
    fireEvent.drop(into, { dataTransfer: dt });
    await waitFor(() => expect(messages()).toEqual([toast]));
    expect(bridge.calls).toEqual([{ cmd, args }]);
  });

  it("labels a dragged server and reports a refused move, leaving the store and drag state clear", async () => {
    installFakeBridge({
      move_server_to_folder: () => {
        throw "Not found: Folder not found: d";
      },
    });
    render(<ServerTree />);
    const dt = dataTransfer();
    fireEvent.dragStart(row("solo"), { dataTransfer: dt });
    expect((dt.setDragImage.mock.calls[0][0] as HTMLElement).textContent).toBe("💾 solo");
    fireEvent.dragOver(row("D"), { dataTransfer: dt });
    fireEvent.drop(row("D"), { dataTransfer: dt });
    await waitFor(() => expect(messages()).toEqual(["Failed to move: Not found: Folder not found: d"]));
    expect(useAppStore.getState().servers.find((s) => s.id === "s")!.folderId).toBeNull();
    expect(document.querySelector(".dragging, .drop-target, .drop-root")).toBeNull();
  });
});

describe("context menu", () => {
  it("lists the entries for folders and servers", async () => {
    render(<ServerTree />);
    fireEvent.contextMenu(row("Backups"), { clientX: 10, clientY: 10 });
    expect(within(screen.getByRole("menu")).getAllByRole("menuitem").map((i) => i.textContent)).toEqual([
      "New Subfolder",
      "New Server",
      "Rename",
      "Duplicate",
      "Delete",
    ]);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();

    await userEvent.setup().click(screen.getByRole("button", { name: "Actions for bastion" }));
    expect(within(screen.getByRole("menu")).getAllByRole("menuitem").map((i) => i.textContent)).toEqual([
      "Server Info",
      "Edit Server",
      "Rename",
      "Duplicate",
      "Delete",
    ]);
  });

  it("refuses to delete a folder that holds a server, without a call", async () => {
    const bridge = installFakeBridge();
    const user = userEvent.setup();
    render(<ServerTree />);
    await menuAction(user, "Backups", "Delete");
    expect(messages()).toEqual(['Cannot delete folder "Backups" - it contains 1 subfolder(s)']);
    await menuAction(user, "Web", "Delete");
    expect(messages()[1]).toBe('Cannot delete folder "Web" - it contains 1 server(s)');
    expect(bridge.calls).toEqual([]);
    expect(useAppStore.getState().folders).toEqual(treeFolders);
  });

  it("deletes an empty folder and a server at once", async () => {
    setTree([folder("e", "Empty")], [server("x", "old-box")]);
    const bridge = installFakeBridge({ delete_folder: () => null, delete_server: () => null });
    const user = userEvent.setup();
    render(<ServerTree />);
    await menuAction(user, "Empty", "Delete");
    await menuAction(user, "old-box", "Delete");
    await waitFor(() =>
      expect(messages()).toEqual(['Folder "Empty" deleted successfully', 'Server "old-box" deleted successfully']),
    );
    expect(bridge.names()).toEqual(["delete_folder", "delete_server"]);
    expect(useAppStore.getState().folders).toEqual([]);
    expect(useAppStore.getState().servers).toEqual([]);
  });

  it("duplicates a server without secrets and a folder alone, and reports failures", async () => {
    const copy = server("copy", "bastion (Copy)");
    const bridge = installFakeBridge({
      create_server: () => copy,
      create_folder: () => {
        throw "Validation error: A folder with this name already exists in this location";
      },
    });
    const user = userEvent.setup();
    render(<ServerTree />);
    await menuAction(user, "bastion", "Duplicate");
    await waitFor(() => expect(messages()).toEqual(['Server "bastion" duplicated successfully']));
    const sent = bridge.calls[0].args.server as Record<string, unknown>;
    expect(sent).toMatchObject({ name: "bastion (Copy)", host: "bastion.example.com", folderId: null });
    expect(sent).not.toHaveProperty("password");
    expect(sent).not.toHaveProperty("privateKey");
    expect(useAppStore.getState().servers).toContainEqual(copy);

    await menuAction(user, "Backups", "Duplicate");
    await waitFor(() => expect(messages()).toHaveLength(2));
    expect(bridge.calls[1]).toEqual({ cmd: "create_folder", args: { name: "Backups (Copy)", parentId: null } });
    expect(messages()[1]).toBe("Failed to duplicate: Validation error: A folder with this name already exists in this location");
  });

  it("renames inline: blank names and Escape call nothing, Enter renames a server keeping its secrets", async () => {
    const bridge = installFakeBridge({ update_server: ({ server: s }) => ({ ...treeServers[1], ...(s as object) }), rename_folder: () => null });
    const user = userEvent.setup();
    render(<ServerTree />);

    await menuAction(user, "bastion", "Rename");
    const field = screen.getByRole("textbox", { name: "New name" });
    expect(field).toHaveFocus();
    expect(field).toHaveValue("bastion");
    await user.clear(field);
    await user.type(field, "   {Enter}");
    expect(screen.queryByRole("textbox", { name: "New name" })).not.toBeInTheDocument();
    expect(row("bastion")).toBeInTheDocument();

    await menuAction(user, "Backups", "Rename");
    await user.type(screen.getByRole("textbox", { name: "New name" }), "X{Escape}");
    expect(row("Backups")).toBeInTheDocument();
    expect(bridge.calls).toEqual([]);

    await menuAction(user, "bastion", "Rename");
    await user.clear(screen.getByRole("textbox", { name: "New name" }));
    await user.type(screen.getByRole("textbox", { name: "New name" }), "  jump  {Enter}");
    await waitFor(() => expect(messages()).toEqual(["Server renamed successfully"]));
    expect(bridge.calls).toHaveLength(1);
    expect(bridge.calls[0].args.id).toBe("bastion");
    expect(bridge.calls[0].args.server).toEqual({
      name: "jump",
      host: "bastion.example.com",
      port: 22,
      username: "deploy",
      authType: "password",
      protocol: "ssh",
      usePassiveMode: null,
      folderId: null,
    });
    expect(row("jump")).toBeInTheDocument();
  });

  it("renames a folder when the field loses focus, and reports a refusal", async () => {
    const bridge = installFakeBridge({
      rename_folder: ({ newName }) => {
        if (newName === "Web") throw "Validation error: A folder with this name already exists in this location";
        return null;
      },
    });
    const user = userEvent.setup();
    render(<ServerTree />);
    await menuAction(user, "Backups", "Rename");
    await user.clear(screen.getByRole("textbox", { name: "New name" }));
    await user.type(screen.getByRole("textbox", { name: "New name" }), "Archive ");
    fireEvent.blur(screen.getByRole("textbox", { name: "New name" }));
    await waitFor(() => expect(messages()).toEqual(["Folder renamed successfully"]));
    expect(bridge.calls).toEqual([{ cmd: "rename_folder", args: { id: "backups", newName: "Archive" } }]);

    await menuAction(user, "Archive", "Rename");
    await user.clear(screen.getByRole("textbox", { name: "New name" }));
    await user.type(screen.getByRole("textbox", { name: "New name" }), "Web{Enter}");
    await waitFor(() => expect(messages()).toHaveLength(2));
    expect(messages()[1]).toBe("Failed to rename: Validation error: A folder with this name already exists in this location");
    expect(row("Archive")).toBeInTheDocument();
  });

  it("creates a subfolder, opens its parent and starts renaming it", async () => {
    const created = folder("n1", "New Folder", "web");
    const bridge = installFakeBridge({ create_folder: () => created });
    const user = userEvent.setup();
    render(<ServerTree />);
    await menuAction(user, "Web", "New Subfolder");
    await waitFor(() => expect(messages()).toEqual(["Subfolder created"]));
    expect(bridge.calls).toEqual([{ cmd: "create_folder", args: { name: "New Folder", parentId: "web" } }]);
    expect(useAppStore.getState().expandedFolders.has("web")).toBe(true);
    expect(screen.getByRole("textbox", { name: "New name" })).toHaveValue("New Folder");
    expect(screen.getByRole("textbox", { name: "New name" })).toHaveFocus();
  });

  it("opens the forms: edit with the server's folder, new server without one", async () => {
    installFakeBridge();
    const user = userEvent.setup();
    render(<ServerTree />);
    await user.click(row("Web"));
    await menuAction(user, "api", "Edit Server");
    const edit = screen.getByRole("dialog", { name: "Edit Server" });
    expect(within(edit).getByLabelText("Server Name")).toHaveValue("api");
    expect(within(edit).getByLabelText("Folder (Optional)")).toHaveValue("web");
    await user.click(within(edit).getByRole("button", { name: "Cancel" }));

    await menuAction(user, "Web", "New Server");
    expect(within(screen.getByRole("dialog", { name: "Add New Server" })).getByLabelText("Folder (Optional)")).toHaveValue("");
  });
});
