import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../store/appStore";
import { installFakeBridge } from "../test/fakeBridge";
import { fakeVault } from "./fakeVault";
import { VaultApp } from "./VaultApp";

beforeEach(() => {
  localStorage.clear();
  useAppStore.setState({ toasts: [], logs: [], vaultWorkspaces: [], activeVaultWorkspaceId: null, isLocked: false });
});

const toasts = () => useAppStore.getState().toasts.map((t) => t.message);

function start(setup: (v: ReturnType<typeof fakeVault>) => void = () => {}) {
  const vault = fakeVault();
  setup(vault);
  const bridge = installFakeBridge(vault.handlers);
  const user = userEvent.setup();
  render(<VaultApp />);
  return { vault, bridge, user };
}

async function openProject(user: ReturnType<typeof userEvent.setup>, name: string) {
  await user.click(await screen.findByRole("button", { name: new RegExp(name) }));
}

const dialog = (name: string) => screen.getByRole("dialog", { name });

describe("vault projects", () => {
  it("creates a project from the first-run button with the name as typed", async () => {
    const { bridge, user } = start();
    await user.click(await screen.findByRole("button", { name: "Create Your First Project" }));
    const form = dialog("New project");
    const create = within(form).getByRole("button", { name: "Create project" });
    expect(create).toBeDisabled();
    await user.type(within(form).getByPlaceholderText("e.g. Production Infrastructure"), "  ");
    expect(create).toBeDisabled();
    await user.type(within(form).getByPlaceholderText("e.g. Production Infrastructure"), "Prod ");
    await user.click(within(form).getByRole("button", { name: "🐳" }));
    await user.click(within(form).getByRole("button", { name: "Select color #5fb8b0" }));
    await user.click(create);
    expect(bridge.calls.find((c) => c.cmd === "create_vault_project")?.args).toEqual({
      input: { name: "  Prod ", description: "", icon: "🐳", color: "#5fb8b0" },
    });
    expect(toasts()).toContain("Project created successfully");
    expect(await screen.findByText("Select or open a project from the sidebar")).toBeInTheDocument();
  });

  it("reports a failed save in the toast and keeps the form", async () => {
    const { vault, user } = start((v) => v.addProject("Prod"));
    vault.handlers.update_vault_project = () => {
      throw "disk full";
    };
    await user.click(await screen.findByRole("button", { name: "Edit project" }));
    await user.click(within(dialog("Edit Project")).getByRole("button", { name: "Save changes" }));
    expect(toasts()).toContain("Failed to update project: disk full");
    expect(dialog("Edit Project")).toBeInTheDocument();
  });

  it("filters projects by name or description and tells when nothing matches", async () => {
    const { user } = start((v) => {
      v.addProject("Prod", { description: "live cluster" });
      v.addProject("Lab");
    });
    const search = await screen.findByPlaceholderText("Search projects...");
    await user.type(search, "CLUSTER");
    expect(screen.getByText("Prod")).toBeInTheDocument();
    expect(screen.queryByText("Lab")).toBeNull();
    await user.type(search, "x");
    expect(screen.getByText("No projects found")).toBeInTheDocument();
    expect(screen.getByText("Try a different search term")).toBeInTheDocument();
  });

  it("opens a project once however often it is clicked, and shows the sessions", async () => {
    const { user } = start((v) => v.addProject("Prod"));
    await openProject(user, "Prod");
    expect(screen.getByRole("tab", { name: "Sessions 1" })).toHaveAttribute("aria-selected", "true");
    expect(localStorage.getItem("vaultSidebarActiveTab")).toBe("sessions");
    await user.click(screen.getByRole("tab", { name: /Projects/ }));
    await openProject(user, "Prod");
    expect(useAppStore.getState().vaultWorkspaces).toHaveLength(1);
    expect(useAppStore.getState().logs.map((l) => l.message)).toEqual(["Opened workspace: Prod", "Switched to workspace: Prod"]);
    expect(screen.getAllByRole("tab", { name: /Dashboard/ })).toHaveLength(1);
  });
});

describe("project deletion", () => {
  async function openDeletion(user: ReturnType<typeof userEvent.setup>) {
    await user.click(await screen.findByRole("button", { name: "Edit project" }));
    await user.click(within(dialog("Edit Project")).getByRole("button", { name: "Delete" }));
    return dialog("Delete Project");
  }

  it.each([
    ["the word is missing", "", "master", false],
    ["the password is blank", "continue", "   ", false],
    ["the word is in capitals", "CONTINUE", "master", true],
  ])("enables the delete button only when ready: %s", async (_, word, password, enabled) => {
    const { user } = start((v) => v.addProject("Prod"));
    const d = await openDeletion(user);
    if (word) await user.type(within(d).getByPlaceholderText("Type continue"), word);
    await user.type(within(d).getByPlaceholderText("Master password"), password);
    expect(within(d).getByRole("button", { name: "Delete Project" }).hasAttribute("disabled")).toBe(!enabled);
  });

  it("refuses a wrong master password and deletes nothing", async () => {
    const { vault, bridge, user } = start((v) => v.addProject("Prod"));
    const d = await openDeletion(user);
    await user.type(within(d).getByPlaceholderText("Type continue"), "continue");
    await user.type(within(d).getByPlaceholderText("Master password"), "wrong{Enter}");
    expect(await within(d).findByText("Incorrect password")).toBeInTheDocument();
    expect(bridge.names().filter((n) => n.startsWith("delete_"))).toEqual([]);
    expect(vault.projects).toHaveLength(1);
  });

  it("deletes the project with one back-end delete and counts its items", async () => {
    const { vault, bridge, user } = start((v) => {
      const p = v.addProject("Prod");
      v.addRow("note", p.id, { title: "a", content: "", pinned: false });
      v.addRow("credential", p.id, { name: "db" });
      v.addRow("command", p.id, { name: "up", command: "uptime" });
    });
    useAppStore.getState().openVaultProject(vault.projects[0].id, "Prod");
    const d = await openDeletion(user);
    await user.type(within(d).getByPlaceholderText("Type continue"), "Continue");
    await user.type(within(d).getByPlaceholderText("Master password"), "master");
    await user.click(within(d).getByRole("button", { name: "Delete Project" }));
    await waitFor(() => expect(toasts()).toContain('Project "Prod" and 3 related items deleted'));
    expect(bridge.names().filter((n) => n.startsWith("delete_"))).toEqual(["delete_vault_project"]);
    expect(useAppStore.getState().vaultWorkspaces).toEqual([]);
    expect(await screen.findByRole("button", { name: "Create Your First Project" })).toBeInTheDocument();
  });

  it("shows a failed delete in the dialog and as a toast", async () => {
    const { vault, user } = start((v) => v.addProject("Prod"));
    vault.handlers.delete_vault_project = () => {
      throw "locked";
    };
    const d = await openDeletion(user);
    await user.type(within(d).getByPlaceholderText("Type continue"), "continue");
    await user.type(within(d).getByPlaceholderText("Master password"), "master{Enter}");
    expect(await within(d).findByText("Failed to delete project: locked")).toBeInTheDocument();
    expect(toasts()).toContain("Failed to delete project: locked");
  });
});

describe("vault dashboard", () => {
  it("shows the ten newest notes and offers the full list", async () => {
    const { user } = start((v) => {
      const p = v.addProject("Prod");
      for (let i = 1; i <= 12; i++) v.addRow("note", p.id, { title: `note ${i}`, content: `<p>body ${i}</p>`, pinned: false });
    });
    await openProject(user, "Prod");
    expect(await screen.findByText("(showing 10 of 12)")).toBeInTheDocument();
    expect(screen.getByText("note 12")).toBeInTheDocument();
    expect(screen.getByText("body 12")).toBeInTheDocument();
    expect(screen.queryByText("note 2")).toBeNull();
    await user.click(screen.getByRole("button", { name: "View all →" }));
    expect(screen.getByRole("tab", { name: "All Notes" })).toHaveAttribute("aria-selected", "true");
    expect(await screen.findByText("12 notes")).toBeInTheDocument();
  });

  it.each([
    ["SSH", "New SSH record", "No SSH records yet", "Create your first ssh record to get started"],
    ["API Keys", "New API key", "No API keys yet", "Create your first api key to get started"],
    ["Credentials", "New Credential", "No credentials yet", "Create your first credential to get started"],
  ])("names the %s kind from its table", async (tab, button, empty, hint) => {
    const { user } = start((v) => v.addProject("Prod"));
    await openProject(user, "Prod");
    await user.click(await screen.findByRole("tab", { name: new RegExp(`^${tab}`) }));
    expect(screen.getByRole("button", { name: button })).toBeInTheDocument();
    expect(screen.getByText(empty)).toBeInTheDocument();
    expect(screen.getByText(hint)).toBeInTheDocument();
  });

  it("shows a command's risk and copies it", async () => {
    const { user } = start((v) => {
      const p = v.addProject("Prod");
      v.addRow("command", p.id, { name: "wipe", command: "rm -rf /tmp/x", description: null, shellType: "bash", riskLevel: "high" });
    });
    await openProject(user, "Prod");
    await user.click(await screen.findByRole("tab", { name: /^Commands/ }));
    expect(screen.getByText("rm -rf /tmp/x")).toBeInTheDocument();
    expect(screen.getByText("high")).toHaveClass("danger");
    await user.click(screen.getByRole("button", { name: "Copy command" }));
    expect(await navigator.clipboard.readText()).toBe("rm -rf /tmp/x");
    expect(toasts()).toContain("Copied to clipboard");
  });
});

describe("vault shortcuts", () => {
  it("cycles the open projects, closes the active one after asking and finds projects", async () => {
    useAppStore.setState({ isAuthenticated: true, activeApp: "vaultq7" });
    const { user } = start((v) => {
      v.addProject("Prod");
      v.addProject("Lab");
    });
    await openProject(user, "Prod");
    await user.click(screen.getByRole("tab", { name: /Projects/ }));
    await openProject(user, "Lab");
    const active = () => useAppStore.getState().vaultWorkspaces.find((w) => w.id === useAppStore.getState().activeVaultWorkspaceId)?.projectName;
    expect(active()).toBe("Lab");
    await user.keyboard("{Control>}{Tab}{/Control}");
    expect(active()).toBe("Prod");
    await user.keyboard("{Control>}{Tab}{/Control}");
    expect(active()).toBe("Lab");
    expect(useAppStore.getState().logs.at(-1)?.message).toBe("Switched to workspace: Lab");

    await user.keyboard("{Control>}w{/Control}");
    await user.click(within(dialog("Close Workspace?")).getByRole("button", { name: "Close Workspace" }));
    expect(useAppStore.getState().vaultWorkspaces.map((w) => w.projectName)).toEqual(["Prod"]);

    await user.keyboard("{Control>}k{/Control}");
    await waitFor(() => expect(screen.getByPlaceholderText("Search projects...")).toHaveFocus());
  });

  it("leaves the keys alone while another app is shown", async () => {
    useAppStore.setState({ isAuthenticated: true, activeApp: "zazaduzi7" });
    const { user } = start((v) => {
      v.addProject("Prod");
      v.addProject("Lab");
    });
    await openProject(user, "Prod");
    await user.click(screen.getByRole("tab", { name: /Projects/ }));
    await openProject(user, "Lab");
    await user.keyboard("{Control>}{Tab}{/Control}{Control>}w{/Control}");
    expect(useAppStore.getState().vaultWorkspaces.find((w) => w.id === useAppStore.getState().activeVaultWorkspaceId)?.projectName).toBe("Lab");
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("vault sidebar layout", () => {
  it("collapses to numbered open projects in a narrow window and expands again in a wide one", async () => {
    const { user } = start((v) => {
      v.addProject("Prod");
      v.addProject("Lab");
    });
    await openProject(user, "Prod");
    await user.click(screen.getByRole("tab", { name: /Projects/ }));
    await openProject(user, "Lab");
    const resize = (width: number) =>
      act(() => {
        Object.defineProperty(window, "innerWidth", { value: width, configurable: true });
        window.dispatchEvent(new Event("resize"));
      });
    try {
      resize(900);
      const mini = screen.getByRole("navigation", { name: "Open projects" });
      expect(within(mini).getAllByRole("button").map((b) => b.textContent)).toEqual(["1", "2"]);
      await user.click(within(mini).getByRole("button", { name: "1: Prod" }));
      expect(within(mini).getByRole("button", { name: "1: Prod" })).toHaveAttribute("aria-current", "true");
      resize(1400);
      expect(screen.getByRole("tab", { name: "Sessions 2" })).toBeInTheDocument();
      // Collapsed by the user, it stays so in a wide window.
      await user.click(screen.getByRole("button", { name: "Collapse Sidebar" }));
      resize(1500);
      expect(screen.getByRole("button", { name: "Expand Sidebar" })).toBeInTheDocument();
    } finally {
      resize(1024);
    }
  });
});

describe("project rename", () => {
  it("shows the new name on the open workspace", async () => {
    const { user } = start((v) => v.addProject("Prod"));
    await openProject(user, "Prod");
    await user.click(screen.getByRole("button", { name: "Edit project" }));
    const name = within(dialog("Edit Project")).getByPlaceholderText("e.g. Production Infrastructure");
    await user.clear(name);
    await user.type(name, "Production");
    await user.click(within(dialog("Edit Project")).getByRole("button", { name: "Save changes" }));
    await waitFor(() => expect(useAppStore.getState().vaultWorkspaces[0].projectName).toBe("Production"));
    expect(screen.getByRole("heading", { name: "Production" })).toBeInTheDocument();
  });
});
