import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../store/appStore";
import { installFakeBridge } from "../test/fakeBridge";
import { LoginScreen } from "./LoginScreen";

const ada = { id: "ada", displayName: "Ada", lastUsedAt: "2025-06-01T10:00:00Z", dbPath: "/a.db" };
const bob = { id: "bob", displayName: "Bob", lastUsedAt: "2024-01-01T10:00:00Z", dbPath: "/b.db" };

type Handlers = Parameters<typeof installFakeBridge>[0];

function setup(handlers: Handlers = {}) {
  const bridge = installFakeBridge({
    get_profiles: () => [bob, ada],
    load_profile: () => null,
    ...handlers,
  });
  render(<LoginScreen />);
  return { bridge, user: userEvent.setup() };
}

async function selectAda(user: ReturnType<typeof userEvent.setup>) {
  await user.click(await screen.findByRole("button", { name: /Ada/ }));
  await screen.findByText("Enter your master password to unlock");
}

beforeEach(() => {
  useAppStore.setState({ isAuthenticated: false, sessionAlive: false, profileName: null, isLocked: false });
});

describe("LoginScreen: profiles and unlock", () => {
  it("lists profiles newest first and opens the chosen one with the password field focused", async () => {
    const { bridge, user } = setup();
    expect(screen.getByRole("heading", { name: "Welcome Back" })).toBeInTheDocument();
    const entries = await screen.findAllByRole("listitem");
    expect(entries.map((e) => e.textContent)).toEqual([
      expect.stringContaining("Ada"),
      expect.stringContaining("Bob"),
    ]);
    expect(within(entries[0]).getByText("Last used: Recently")).toBeInTheDocument();

    await selectAda(user);
    expect(bridge.calls.at(-1)).toEqual({ cmd: "load_profile", args: { id: "ada" } });
    expect(screen.getByRole("heading", { name: "Ada" })).toBeInTheDocument();
    expect(screen.getByPlaceholderText("••••••••")).toHaveFocus();
    expect(screen.getByRole("button", { name: "Unlock Profile" })).toBeDisabled();

    await user.keyboard("{Enter}");
    expect(screen.getByRole("alert")).toHaveTextContent("Please enter your password");
    expect(bridge.names()).not.toContain("authenticate");

    await user.click(screen.getByRole("button", { name: "Back to profiles" }));
    expect(screen.getByRole("heading", { name: "Welcome Back" })).toBeInTheDocument();
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("shows a failed load as it comes and stays on the list", async () => {
    const { user } = setup({
      load_profile: () => {
        throw "Database error: disk I/O error";
      },
    });
    await user.click(await screen.findByRole("button", { name: /Ada/ }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Database error: disk I/O error");
    expect(screen.getByRole("heading", { name: "Welcome Back" })).toBeInTheDocument();
  });

  it("shows an empty list when the profiles cannot be read", async () => {
    setup({
      get_profiles: () => {
        throw "boom";
      },
    });
    expect(await screen.findByRole("button", { name: "Add Profile" })).toBeInTheDocument();
    expect(screen.queryAllByRole("listitem")).toHaveLength(0);
  });

  it.each([
    ["a wrong password", () => false, "Incorrect password"],
    ["a failed call", () => {
      throw "Authentication error: No active profile";
    }, "Authentication failed"],
  ])("%s shows its message and empties the field", async (_, authenticate, message) => {
    const { user } = setup({ authenticate });
    await selectAda(user);
    await user.type(screen.getByPlaceholderText("••••••••"), "secret{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent(message);
    expect(screen.getByPlaceholderText("••••••••")).toHaveValue("");
    expect(useAppStore.getState().isAuthenticated).toBe(false);
  });

  it("a right password logs in as the selected profile", async () => {
    const { bridge, user } = setup({ authenticate: ({ password }) => password === "secret" });
    await selectAda(user);
    await user.type(screen.getByPlaceholderText("••••••••"), "secret");
    await user.click(screen.getByRole("button", { name: "Unlock Profile" }));
    expect(bridge.calls.at(-1)).toEqual({ cmd: "authenticate", args: { password: "secret" } });
    expect(useAppStore.getState()).toMatchObject({ isAuthenticated: true, sessionAlive: true, profileName: "Ada" });
  });

  it("adds a profile, then reloads the list and selects the new one", async () => {
    const carl = { id: "carl", displayName: "Carl", lastUsedAt: "2025-07-01T10:00:00Z", dbPath: "/c.db" };
    let list = [bob, ada];
    const { bridge, user } = setup({
      get_profiles: () => list,
      create_profile: () => {
        list = [bob, ada, carl];
        return carl;
      },
    });
    await user.click(await screen.findByRole("button", { name: "Add Profile" }));
    await user.type(screen.getByLabelText("Profile Name"), "Carl");
    await user.type(screen.getByLabelText("Master Password"), "longenough");
    await user.type(screen.getByLabelText("Confirm Password"), "longenough");
    await user.click(screen.getByRole("button", { name: "Create Profile" }));
    expect(await screen.findByRole("heading", { name: "Carl" })).toBeInTheDocument();
    expect(bridge.commands().map((c) => c.cmd)).toEqual(["get_profiles", "create_profile", "get_profiles", "load_profile"]);
    expect(bridge.calls.at(-1)?.args).toEqual({ id: "carl" });
  });

  it("closes the window through the shell", async () => {
    const { bridge, user } = setup({ "plugin:window|close": () => null });
    await user.click(screen.getByRole("button", { name: "Close Application" }));
    expect(bridge.names()).toContain("plugin:window|close");
  });
});

describe("LoginScreen: deleting a profile", () => {
  async function openDelete(handlers: Handlers) {
    const ctx = setup(handlers);
    await selectAda(ctx.user);
    await ctx.user.click(screen.getByRole("button", { name: "Delete this profile" }));
    return { ...ctx, dialog: screen.getByRole("dialog", { name: "Delete Profile" }) };
  }

  it("needs the password and the phrase, accepts the phrase in capitals, deletes and returns to the list", async () => {
    let list = [bob, ada];
    const { bridge, user, dialog } = await openDelete({
      get_profiles: () => list,
      authenticate: () => true,
      delete_profile: () => {
        list = [bob];
        return null;
      },
    });
    const d = within(dialog);
    expect(d.getByText("yes i like to remove Ada")).toBeInTheDocument();
    const confirm = d.getByRole("button", { name: "Delete Profile" });
    await user.type(d.getByPlaceholderText("Enter your password"), "secret");
    await user.type(d.getByPlaceholderText("Type the confirmation text"), "yes i like to remove");
    expect(d.getByText("Text does not match. Please type exactly as shown.")).toBeInTheDocument();
    expect(confirm).toBeDisabled();

    await user.clear(d.getByPlaceholderText("Type the confirmation text"));
    await user.type(d.getByPlaceholderText("Type the confirmation text"), "YES I LIKE TO REMOVE ADA");
    expect(d.queryByText(/Text does not match/)).not.toBeInTheDocument();
    expect(confirm).toBeEnabled();
    const before = bridge.calls.length;
    await user.keyboard("{Enter}");

    expect(await screen.findByRole("heading", { name: "Welcome Back" })).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(bridge.calls.slice(before)).toEqual([
      { cmd: "load_profile", args: { id: "ada" } },
      { cmd: "authenticate", args: { password: "secret" } },
      { cmd: "delete_profile", args: { id: "ada" } },
      { cmd: "get_profiles", args: {} },
    ]);
    expect(screen.getAllByRole("listitem")).toHaveLength(1);
  });

  it("stops at a wrong password, and after cancelling opens the selected profile again", async () => {
    const { bridge, user, dialog } = await openDelete({ authenticate: () => false, delete_profile: () => null });
    const d = within(dialog);
    await user.type(d.getByPlaceholderText("Enter your password"), "wrong");
    await user.type(d.getByPlaceholderText("Type the confirmation text"), "yes i like to remove Ada");
    await user.click(d.getByRole("button", { name: "Delete Profile" }));
    expect(await d.findByRole("alert")).toHaveTextContent("Incorrect password");
    expect(bridge.names()).not.toContain("delete_profile");

    const before = bridge.calls.length;
    await user.click(d.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(bridge.calls.slice(before)).toEqual([{ cmd: "load_profile", args: { id: "ada" } }]);
    expect(screen.getByRole("heading", { name: "Ada" })).toBeInTheDocument();
  });

  it("reports a back-end failure in its own words", async () => {
    const { user, dialog } = await openDelete({
      authenticate: () => true,
      delete_profile: () => {
        throw "Database error: locked";
      },
    });
    const d = within(dialog);
    await user.type(d.getByPlaceholderText("Enter your password"), "secret");
    await user.type(d.getByPlaceholderText("Type the confirmation text"), "yes i like to remove Ada{Enter}");
    expect(await d.findByRole("alert")).toHaveTextContent("Failed to delete profile");
  });
});

describe("LoginScreen: forgotten password", () => {
  const original = Object.getOwnPropertyDescriptor(window, "location")!;
  let reload: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    reload = vi.fn();
    Object.defineProperty(window, "location", { configurable: true, value: { ...window.location, reload } });
  });
  afterEach(() => {
    Object.defineProperty(window, "location", original);
  });

  async function openReset(handlers: Handlers) {
    const ctx = setup(handlers);
    await selectAda(ctx.user);
    await ctx.user.click(screen.getByRole("button", { name: "Forgot your password?" }));
    const dialog = screen.getByRole("dialog", { name: "Reset Master Password" });
    expect(within(dialog).getByText("⚠️ Warning: This action cannot be undone!")).toBeInTheDocument();
    expect(within(dialog).getByText("Are you sure you want to continue?")).toBeInTheDocument();
    return { ...ctx, dialog };
  }

  it("deletes the selected profile, resets and reloads the page", async () => {
    const { bridge, user, dialog } = await openReset({ delete_profile: () => null, reset_database: () => null });
    const before = bridge.calls.length;
    await user.click(within(dialog).getByRole("button", { name: "Reset Database" }));
    expect(bridge.calls.slice(before)).toEqual([
      { cmd: "delete_profile", args: { id: "ada" } },
      { cmd: "reset_database", args: {} },
    ]);
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the profile cannot be deleted", { delete_profile: () => { throw "Profile not found"; }, reset_database: () => null }],
    ["the reset fails", { delete_profile: () => null, reset_database: () => { throw "Failed to delete database"; } }],
  ])("shows the failure and does not reload when %s", async (_, handlers) => {
    const { user, dialog } = await openReset(handlers);
    await user.click(within(dialog).getByRole("button", { name: "Reset Database" }));
    expect(await within(dialog).findByRole("alert")).toHaveTextContent("Failed to reset database");
    expect(reload).not.toHaveBeenCalled();
  });

  it("after a partial reset that removed the profile, closing the dialog returns to the list", async () => {
    let list = [bob, ada];
    const { user, dialog } = await openReset({
      get_profiles: () => list,
      delete_profile: () => {
        list = [bob];
        return null;
      },
      reset_database: () => {
        throw "Failed to delete database";
      },
    });
    await user.click(within(dialog).getByRole("button", { name: "Reset Database" }));
    await within(dialog).findByRole("alert");
    await user.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(await screen.findByRole("heading", { name: "Welcome Back" })).toBeInTheDocument();
    expect(screen.getAllByRole("listitem")).toHaveLength(1);
  });
});
