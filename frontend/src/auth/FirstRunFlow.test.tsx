import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { FirstRunFlow } from "./FirstRunFlow";

const older = { id: "old", displayName: "Older", lastUsedAt: "2024-03-05T10:00:00Z", dbPath: "/o.db" };
const newer = { id: "new", displayName: "Newer", lastUsedAt: "2025-06-01T10:00:00Z", dbPath: "/n.db" };

const slideTitles = [
  "Welcome to Orvane",
  "Core Features",
  "Organization & Workspace",
  "Customization & Performance",
  "Security First",
];

describe("FirstRunFlow", () => {
  it("without profiles walks the tour slide by slide, then creates a profile and finishes", async () => {
    const bridge = installFakeBridge({
      get_profiles: () => [],
      create_profile: () => ({ ...newer, displayName: "Ada" }),
    });
    const onDone = vi.fn();
    render(<FirstRunFlow onDone={onDone} />);
    expect(screen.getByText("Loading...")).toBeInTheDocument();

    const user = userEvent.setup();
    for (const [i, title] of slideTitles.entries()) {
      expect(await screen.findByRole("heading", { name: title })).toBeInTheDocument();
      expect(screen.getByText(`Step ${i + 1} of 5`)).toBeInTheDocument();
      const last = i === slideTitles.length - 1;
      expect(screen.queryByRole("button", { name: "Back" }) !== null).toBe(i > 0);
      expect(screen.queryByRole("button", { name: "Skip Intro" }) !== null).toBe(!last);
      if (!last) await user.click(screen.getByRole("button", { name: /Next/ }));
    }
    for (const card of ["Master Password", "AES-256 Encryption", "Auto-Lock"]) {
      expect(screen.getByRole("heading", { name: card })).toBeInTheDocument();
    }
    await user.click(screen.getByRole("button", { name: "Get Started" }));

    expect(screen.getByRole("heading", { name: "Create Profile" })).toBeInTheDocument();
    // Nothing to go back to before the first profile exists.
    expect(screen.queryByRole("button", { name: "Cancel" })).not.toBeInTheDocument();
    await user.type(screen.getByLabelText("Profile Name"), "Ada");
    await user.type(screen.getByLabelText("Master Password"), "longenough");
    await user.type(screen.getByLabelText("Confirm Password"), "longenough");
    await user.click(screen.getByRole("button", { name: "Create Profile" }));
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(bridge.commands().map((c) => c.cmd)).toEqual(["get_profiles", "create_profile"]);
  });

  it("moves through the slides with Back and the dots", async () => {
    installFakeBridge({ get_profiles: () => [] });
    render(<FirstRunFlow onDone={() => {}} />);
    const user = userEvent.setup();
    await user.click(await screen.findByRole("button", { name: "Go to slide 4" }));
    expect(screen.getByRole("heading", { name: "Customization & Performance" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "High Performance" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Back" }));
    expect(screen.getByText("Step 3 of 5")).toBeInTheDocument();
  });

  it("treats a failed profile list like an empty one: tour, then skipping leads to the form", async () => {
    installFakeBridge({
      get_profiles: () => {
        throw "Database error";
      },
    });
    render(<FirstRunFlow onDone={() => {}} />);
    const user = userEvent.setup();
    await user.click(await screen.findByRole("button", { name: "Skip Intro" }));
    expect(screen.getByRole("heading", { name: "Create Profile" })).toBeInTheDocument();
  });

  it("with profiles shows the picker, newest first, and picking one loads it and finishes", async () => {
    const bridge = installFakeBridge({ get_profiles: () => [older, newer], load_profile: () => null });
    const onDone = vi.fn();
    render(<FirstRunFlow onDone={onDone} />);
    expect(await screen.findByRole("heading", { name: "Welcome Back" })).toBeInTheDocument();
    expect(screen.getByText("Select a profile to continue")).toBeInTheDocument();
    const entries = await screen.findAllByRole("listitem");
    expect(entries.map((e) => within(e).getByText(/Newer|Older/).textContent)).toEqual(["Newer", "Older"]);
    expect(within(entries[0]).getByText("Last used: Recently")).toBeInTheDocument();
    const date = new Date(older.lastUsedAt).toLocaleDateString();
    expect(within(entries[1]).getByText(`Last used: ${date}`)).toBeInTheDocument();

    await userEvent.setup().click(screen.getByRole("button", { name: /Older/ }));
    expect(bridge.calls.at(-1)).toEqual({ cmd: "load_profile", args: { id: "old" } });
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it("keeps the picker open with the error when loading the picked profile fails", async () => {
    installFakeBridge({
      get_profiles: () => [newer],
      load_profile: () => {
        throw "Authentication error: Profile not found";
      },
    });
    const onDone = vi.fn();
    render(<FirstRunFlow onDone={onDone} />);
    await userEvent.setup().click(await screen.findByRole("button", { name: /Newer/ }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Authentication error: Profile not found");
    expect(onDone).not.toHaveBeenCalled();
  });

  it("goes from the picker to the form with Add Profile and back again", async () => {
    installFakeBridge({ get_profiles: () => [newer] });
    render(<FirstRunFlow onDone={() => {}} />);
    const user = userEvent.setup();
    await user.click(await screen.findByRole("button", { name: "Add Profile" }));
    expect(screen.getByRole("heading", { name: "Create Profile" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(await screen.findByRole("heading", { name: "Welcome Back" })).toBeInTheDocument();
  });
});
