import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../store/appStore";
import { installFakeBridge } from "../test/fakeBridge";
import { fakeVault, type Table } from "./fakeVault";
import { VaultApp } from "./VaultApp";

beforeEach(() => {
  localStorage.clear();
  useAppStore.setState({ toasts: [], logs: [], vaultWorkspaces: [], activeVaultWorkspaceId: null, isLocked: false });
});

const toasts = () => useAppStore.getState().toasts.map((t) => t.message);
const dialog = (name: string) => screen.getByRole("dialog", { name });

/** The app with one open project. */
async function openProject(setup: (v: ReturnType<typeof fakeVault>, projectId: string) => void = () => {}) {
  const vault = fakeVault();
  const project = vault.addProject("Prod");
  setup(vault, project.id);
  const bridge = installFakeBridge(vault.handlers);
  const user = userEvent.setup();
  render(<VaultApp />);
  await user.click(await screen.findByRole("button", { name: /Prod/ }));
  await screen.findByRole("heading", { name: "Prod" });
  return { vault, bridge, user, projectId: project.id };
}

async function newTab(user: ReturnType<typeof userEvent.setup>, title: string) {
  await user.click(screen.getByRole("button", { name: "New Tab" }));
  await user.click(screen.getByRole("menuitem", { name: new RegExp(`^${title}`) }));
}

describe("note editor", () => {
  it("creates a note, then updates the same note on the next save", async () => {
    const { vault, user, projectId } = await openProject();
    await user.click(screen.getByRole("button", { name: "New Note" }));
    const save = screen.getByRole("button", { name: "Save" });
    expect(save).toBeDisabled();
    await user.type(screen.getByPlaceholderText("Start typing your note here..."), "body");
    await user.click(save);
    expect(toasts()).toContain("Please enter a note title");
    expect(vault.rows.note).toHaveLength(0);

    await user.type(screen.getByPlaceholderText("Note title..."), "Runbook");
    expect(screen.getByRole("tab", { name: "Runbook •" })).toBeInTheDocument();
    await user.click(save);
    await waitFor(() => expect(toasts()).toContain("Note created successfully"));
    expect(vault.rows.note).toMatchObject([{ projectId, title: "Runbook", content: "body", pinned: false }]);
    expect(screen.getByRole("tab", { name: "Runbook" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Delete" })).toBeInTheDocument();

    await user.type(screen.getByPlaceholderText("Start typing your note here..."), " two");
    await user.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(toasts()).toContain("Note updated successfully"));
    expect(vault.rows.note).toHaveLength(1);
    expect(vault.rows.note[0].content).toBe("body two");
  });

  it("Ctrl+S (or Cmd+S) in the title or the text saves as the button does, and only while modified", async () => {
    const { vault, user } = await openProject();
    await user.click(screen.getByRole("button", { name: "New Note" }));
    const text = screen.getByPlaceholderText("Start typing your note here...");
    await user.type(screen.getByPlaceholderText("Note title..."), "Runbook");
    await user.type(text, "body");
    await user.keyboard("{Control>}s{/Control}");
    await waitFor(() => expect(toasts()).toContain("Note created successfully"));
    expect(vault.rows.note).toMatchObject([{ title: "Runbook", content: "body" }]);

    await user.keyboard("{Control>}s{/Control}");
    await user.type(screen.getByPlaceholderText("Note title..."), "!");
    await user.keyboard("{Meta>}s{/Meta}");
    await waitFor(() => expect(toasts()).toContain("Note updated successfully"));
    expect(toasts().filter((t) => t.startsWith("Note "))).toEqual(["Note created successfully", "Note updated successfully"]);
    expect(vault.rows.note).toMatchObject([{ title: "Runbook!", content: "body" }]);
  });

  it("shows a markup note as plain lines and deletes it after asking", async () => {
    const { vault, user } = await openProject((v, p) => v.addRow("note", p, { title: "Old", content: "<p>one</p><p>two</p>", pinned: true }));
    await user.click(screen.getByRole("button", { name: /Old/ }));
    await waitFor(() => expect(screen.getByPlaceholderText("Start typing your note here...")).toHaveValue("one\ntwo"));
    await user.click(screen.getByRole("button", { name: "Delete" }));
    const d = dialog("Delete Note?");
    expect(within(d).getByText('Are you sure you want to delete "Old"? This action cannot be undone.')).toBeInTheDocument();
    await user.click(within(d).getByRole("button", { name: "Delete Note" }));
    await waitFor(() => expect(vault.rows.note).toEqual([]));
    expect(toasts()).toContain("Note deleted successfully");
    expect(screen.queryByRole("tab", { name: "Old" })).toBeNull();
  });
});

describe("vault tabs", () => {
  it.each([
    ["Don't Save", 0, false],
    ["Save", 1, false],
    ["Cancel", 0, true],
  ])("closing a modified note tab and choosing %s", async (choice, stored, stillOpen) => {
    const { vault, user } = await openProject();
    await user.click(screen.getByRole("button", { name: "New Note" }));
    await user.type(screen.getByPlaceholderText("Note title..."), "Draft");
    await user.click(screen.getByRole("button", { name: "Close Draft" }));
    const d = dialog("Unsaved Changes");
    expect(within(d).getByText('Do you want to save changes to "Draft"?')).toBeInTheDocument();
    await user.click(within(d).getByRole("button", { name: choice }));
    await waitFor(() => expect(vault.rows.note).toHaveLength(stored));
    expect(screen.queryByRole("tab", { name: /Draft/ }) !== null).toBe(stillOpen);
    if (choice === "Save") expect(toasts()).toContain("Changes saved");
  });

  it("refuses to close a workspace with unsaved changes, and closes it otherwise", async () => {
    const { user } = await openProject();
    await user.click(screen.getByRole("button", { name: "New Note" }));
    await user.type(screen.getByPlaceholderText("Note title..."), "Draft");
    await user.click(screen.getByRole("button", { name: "Close Workspace" }));
    const d = dialog("Close Workspace?");
    expect(within(d).getByText('Are you sure you want to close the workspace "Prod"?')).toBeInTheDocument();
    expect(within(d).getByText("This will close 2 open tabs")).toBeInTheDocument();
    await user.click(within(d).getByRole("button", { name: "Close Workspace" }));
    expect(toasts()).toContain("You have 1 unsaved change(s)");
    expect(useAppStore.getState().vaultWorkspaces).toHaveLength(1);

    await user.click(screen.getByRole("button", { name: "Close Draft" }));
    await user.click(within(dialog("Unsaved Changes")).getByRole("button", { name: "Don't Save" }));
    await user.click(screen.getByRole("button", { name: "Close Workspace" }));
    await user.click(within(dialog("Close Workspace?")).getByRole("button", { name: "Close Workspace" }));
    expect(useAppStore.getState().vaultWorkspaces).toEqual([]);
    expect(useAppStore.getState().logs.at(-1)?.message).toBe("Closed workspace: Prod");
  });

  it("adds tabs from the menu and offers buttons when none is left", async () => {
    const { user } = await openProject();
    await newTab(user, "Whiteboard");
    expect(screen.getByText("Whiteboard / Canvas")).toBeInTheDocument();
    expect(useAppStore.getState().logs.at(-1)?.message).toBe("Opened Whiteboard tab");
    await user.click(screen.getByRole("button", { name: "Close Whiteboard" }));
    await user.click(screen.getByRole("button", { name: "Close Dashboard" }));
    expect(screen.getByText("Open a tab to start working with your vault")).toBeInTheDocument();
    expect(screen.getAllByText("0 tabs").length).toBeGreaterThan(0);
    await user.click(screen.getByRole("button", { name: "Credentials" }));
    expect(await screen.findByText("All Credentials")).toBeInTheDocument();
  });
});

describe("item forms", () => {
  const kindCases = [
    {
      tab: "Credentials",
      singular: "Credential",
      table: "credential" as const,
      fill: { Name: "db", Username: "admin", Password: "s3cret", URL: "https://db" },
      sent: { name: "db", username: "admin", password: "s3cret", url: "https://db" },
    },
    {
      tab: "SSH Records",
      singular: "SSH record",
      table: "ssh_record" as const,
      fill: { Name: "web", Host: "10.0.0.5", Username: "root", Password: "pw" },
      sent: { name: "web", host: "10.0.0.5", port: 22, username: "root", authType: "password", password: "pw", privateKey: null },
    },
    {
      tab: "API Keys",
      singular: "API key",
      table: "api_key" as const,
      fill: { Name: "stripe", "API Key Value": "sk_live_1", Notes: "billing" },
      sent: { name: "stripe", keyValue: "sk_live_1", notes: "billing" },
    },
    {
      tab: "Commands",
      singular: "Command",
      table: "command" as const,
      fill: { Name: "up", Command: "uptime", Description: "load" },
      sent: { name: "up", command: "uptime", description: "load" },
    },
  ];

  it.each(kindCases)("saves a new $singular with what was typed", async ({ tab, singular, table, fill, sent }) => {
    const { vault, user, projectId } = await openProject();
    await newTab(user, tab);
    await user.click(await screen.findByRole("button", { name: `New ${singular}` }));
    const form = dialog(`New ${singular}`);
    for (const [label, value] of Object.entries(fill)) await user.type(within(form).getByLabelText(label), value);
    await user.click(within(form).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(toasts()).toContain(`${singular} saved`));
    expect(vault.rows[table]).toMatchObject([{ projectId, ...sent }]);
    expect(await screen.findByText(sent.name)).toBeInTheDocument();
  });

  it("offers the API key no fields its record cannot keep", async () => {
    const { user } = await openProject();
    await newTab(user, "API Keys");
    await user.click(await screen.findByRole("button", { name: "New API key" }));
    const form = dialog("New API key");
    expect(within(form).queryByLabelText("URL")).toBeNull();
    expect(within(form).queryByLabelText("Expiry Date")).toBeNull();
  });

  it.each([
    ["credentials", "Credentials", "New Credential", "Name is required"],
    ["api keys without a value", "API Keys", "New API key", "Name is required"],
  ])("opens on Name and refuses %s left blank, saying so under Name", async (_, tab, title, message) => {
    const { bridge, user } = await openProject();
    await newTab(user, tab);
    await user.click(await screen.findByRole("button", { name: title }));
    const name = within(dialog(title)).getByLabelText("Name");
    expect(name).toHaveFocus();
    await user.click(within(dialog(title)).getByRole("button", { name: "Save" }));
    expect(within(dialog(title)).getByText(message).closest(".vault-field")).toBe(name.closest(".vault-field"));
    expect(bridge.names().some((n) => n.startsWith("create_"))).toBe(false);
  });

  it("switches the SSH secret fields with the auth type and sends the port as a number", async () => {
    const { vault, user } = await openProject();
    await newTab(user, "SSH Records");
    await user.click(await screen.findByRole("button", { name: "New SSH record" }));
    const form = dialog("New SSH record");
    expect(within(form).queryByLabelText("Private Key")).toBeNull();
    await user.selectOptions(within(form).getByLabelText("Auth Type"), "both");
    expect(within(form).getByLabelText("Private Key")).toBeInTheDocument();
    expect(within(form).getByText("Paste your SSH private key here. It will be encrypted before storage.")).toBeInTheDocument();
    for (const [label, value] of Object.entries({ Name: "db", Host: "h", Username: "u", "Private Key": "KEY" }))
      await user.type(within(form).getByLabelText(label), value);
    await user.clear(within(form).getByLabelText("Port"));
    await user.type(within(form).getByLabelText("Port"), "2222");
    await user.click(within(form).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(vault.rows.ssh_record).toHaveLength(1));
    expect(vault.rows.ssh_record[0]).toMatchObject({ port: 2222, authType: "both", privateKey: "KEY", password: "" });
  });

  it.each(["0", "-1", "99999", "22.5"])("refuses the SSH port %j as the server form does", async (port) => {
    const { bridge, user } = await openProject();
    await newTab(user, "SSH Records");
    await user.click(await screen.findByRole("button", { name: "New SSH record" }));
    const form = dialog("New SSH record");
    for (const [label, value] of Object.entries({ Name: "db", Host: "h", Username: "u", Password: "pw" }))
      await user.type(within(form).getByLabelText(label), value);
    await user.clear(within(form).getByLabelText("Port"));
    await user.type(within(form).getByLabelText("Port"), port);
    await user.click(within(form).getByRole("button", { name: "Save" }));
    expect(within(form).getByText("Port must be between 1 and 65535")).toBeInTheDocument();
    expect(bridge.names().some((n) => n.startsWith("create_"))).toBe(false);
  });

  it("keeps a stored secret out of sight until the master password is given", async () => {
    const { vault, user } = await openProject((v, p) => v.addRow("credential", p, { name: "db", username: "admin", password: "hunter2", url: null }));
    await newTab(user, "Credentials");
    await user.click(await screen.findByRole("button", { name: "Edit" }));
    const form = dialog("Edit Credential");
    const secret = within(form).getByLabelText("Password");
    expect(secret).toHaveAttribute("type", "password");
    await user.click(within(form).getByRole("button", { name: "Show Password" }));
    const prompt = dialog("Confirm Master Password");
    await user.type(within(prompt).getByLabelText("Master Password"), "wrong{Enter}");
    expect(await within(prompt).findByRole("alert")).toBeInTheDocument();
    expect(within(form).getByLabelText("Password")).toHaveAttribute("type", "password");
    await user.clear(within(prompt).getByLabelText("Master Password"));
    await user.type(within(prompt).getByLabelText("Master Password"), "master{Enter}");
    await waitFor(() => expect(within(form).getByLabelText("Password")).toHaveAttribute("type", "text"));
    expect(within(form).getByLabelText("Password")).toHaveValue("hunter2");

    useAppStore.setState({ isLocked: true });
    await waitFor(() => expect(within(form).getByLabelText("Password")).toHaveAttribute("type", "password"));
    useAppStore.setState({ isLocked: false });

    await user.clear(within(form).getByLabelText("Username"));
    await user.type(within(form).getByLabelText("Username"), "root");
    await user.click(within(form).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(vault.rows.credential[0]).toMatchObject({ username: "root", password: "hunter2" }));
  });

  it("deletes a record after asking, naming its kind", async () => {
    const { vault, user } = await openProject((v, p) => v.addRow("api_key", p, { name: "stripe", keyValue: "k", notes: null }));
    await newTab(user, "API Keys");
    expect(await screen.findByText("No description")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Delete" }));
    await user.click(within(dialog("Delete API key?")).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(vault.rows.api_key).toEqual([]));
    expect(toasts()).toContain("API key deleted");
  });
});

describe("a list tab holding many records", () => {
  const LONG = 1500;
  const named = (i: number) => `rec ${String(i).padStart(4, "0")}`;
  const grid = () => screen.getByRole("grid");
  const drawn = () => within(grid()).getAllByRole("row");
  const row = (name: string) => drawn().find((r) => within(r).queryByText(name));
  /** Opens the kind's list tab over LONG records, each named by its place. */
  async function openLong(tab: string, table: Table, fields: (i: number) => Record<string, unknown>) {
    const opened = await openProject((v, p) => {
      for (let i = 0; i < LONG; i++) v.addRow(table, p, fields(i));
    });
    await newTab(opened.user, tab);
    await within(grid()).findByText(named(0));
    return opened;
  }

  /** Each list tab: its title, its table, its record's name in messages, a record's fields. */
  const everyKind: [string, Table, string, (i: number) => Record<string, unknown>][] = [
    ["Notes", "note", "Note", (i) => ({ title: named(i), content: "text", pinned: false })],
    ["Credentials", "credential", "Credential", (i) => ({ name: named(i), username: "admin", password: "pw", url: null })],
    ["SSH Records", "ssh_record", "SSH record", (i) => ({ name: named(i), host: "h", port: 22, username: "u" })],
    ["API Keys", "api_key", "API key", (i) => ({ name: named(i), keyValue: "k", notes: null })],
    ["Commands", "command", "Command", (i) => ({ name: named(i), command: "uptime", description: null })],
  ];

  it.each(everyKind)("%s: draws only the rows in view, and the rest as the list scrolls", async (tab, table, _, fields) => {
    await openLong(tab, table, fields);
    expect(grid()).toHaveAttribute("aria-rowcount", String(LONG));
    expect(drawn().length).toBeLessThan(100);
    const list = grid();
    list.scrollTop = list.scrollHeight || parseFloat(within(list).getByRole("rowgroup").style.height);
    fireEvent.scroll(list);
    expect(within(list).getByText(named(LONG - 1))).toBeInTheDocument();
    expect(within(list).queryByText(named(0))).toBeNull();
    expect(drawn().length).toBeLessThan(100);
  });

  it.each(everyKind)("%s: after a confirmed delete the keys stay on the list, on the next row or, at the end, the one before", async (tab, table, singular, fields) => {
    const { vault, user } = await openLong(tab, table, fields);
    const selectedName = () => grid().querySelector('[aria-selected="true"] .vault-row-title')?.textContent;
    /** Deletes the row through its button, confirming with a click or with the keys. */
    const deleteRow = async (name: string, confirmWithKeys: boolean) => {
      const before = vault.rows[table].length;
      await user.click(within(row(name)!).getByRole("button", { name: "Delete" }));
      const d = dialog(`Delete ${singular}?`);
      if (confirmWithKeys) await user.keyboard("{Tab}{Enter}");
      else await user.click(within(d).getByRole("button", { name: "Delete" }));
      await waitFor(() => expect(vault.rows[table].length).toBe(before - 1));
      await waitFor(() => expect(row(name)).toBeUndefined());
    };
    grid().focus();
    await user.keyboard("{ArrowDown}".repeat(21));
    expect(selectedName()).toBe(named(20));
    await deleteRow(named(20), false);
    expect(grid().contains(document.activeElement)).toBe(true);
    expect(selectedName()).toBe(named(21));
    await user.keyboard("{ArrowDown}");
    expect(selectedName()).toBe(named(22));

    await user.keyboard("{End}");
    await deleteRow(named(LONG - 1), true);
    expect(grid().contains(document.activeElement)).toBe(true);
    expect(selectedName()).toBe(named(LONG - 2));
    await user.keyboard("{ArrowUp}");
    expect(selectedName()).toBe(named(LONG - 3));
  });

  it("moves the selection with the keys past the first screen, keeping it in view, and searches all records", async () => {
    const { user } = await openLong("Credentials", "credential", (i) => ({ name: named(i), username: `user${i}`, password: "pw", url: null }));
    expect(within(grid().closest<HTMLElement>(".vault-list")!).getByText(String(LONG))).toBeInTheDocument();
    const list = grid();
    const inView = (r: HTMLElement) => {
      const top = parseFloat(r.style.top);
      return top >= list.scrollTop && top + parseFloat(r.style.height) <= list.scrollTop + 720;
    };
    list.focus();
    await user.keyboard("{ArrowDown}");
    expect(row(named(0))).toHaveAttribute("aria-selected", "true");
    await user.keyboard("{ArrowDown}".repeat(40));
    expect(list.scrollTop).toBeGreaterThan(0);
    expect(row(named(40))).toHaveAttribute("aria-selected", "true");
    expect(inView(row(named(40))!)).toBe(true);
    expect(row(named(0))).toBeUndefined();
    await user.keyboard("{End}");
    expect(row(named(LONG - 1))).toHaveAttribute("aria-selected", "true");
    expect(inView(row(named(LONG - 1))!)).toBe(true);
    await user.keyboard("{ArrowUp}{Enter}");
    expect(within(dialog("Edit Credential")).getByLabelText("Name")).toHaveValue(named(LONG - 2));
    await user.click(within(dialog("Edit Credential")).getByRole("button", { name: "Cancel" }));
    await user.keyboard("{Home}");
    expect(list.scrollTop).toBe(0);
    expect(row(named(0))).toHaveAttribute("aria-selected", "true");

    // A search reaches records never drawn, and a new search starts at the top.
    list.scrollTop = 5000;
    fireEvent.scroll(list);
    await user.type(screen.getByLabelText("Search credentials"), "user1234");
    expect(drawn().map((r) => within(r).getByText(/^rec/).textContent)).toEqual([named(1234)]);
    expect(grid().scrollTop).toBe(0);
    await user.clear(screen.getByLabelText("Search credentials"));
    expect(grid()).toHaveAttribute("aria-rowcount", String(LONG));
  });
});
