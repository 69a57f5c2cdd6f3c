import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { CreateProfileForm } from "./CreateProfileForm";

const profile = { id: "p-1", displayName: "Ada", lastUsedAt: "2025-01-01T00:00:00Z", dbPath: "/x.db" };

async function fill(name: string, password: string, confirm: string) {
  const user = userEvent.setup();
  if (name) await user.type(screen.getByLabelText("Profile Name"), name);
  if (password) await user.type(screen.getByLabelText("Master Password"), password);
  if (confirm) await user.type(screen.getByLabelText("Confirm Password"), confirm);
  await user.click(screen.getByRole("button", { name: "Create Profile" }));
}

describe("CreateProfileForm", () => {
  it("rates the password as it is typed and shows nothing for an empty one", async () => {
    installFakeBridge();
    render(<CreateProfileForm onCreated={() => {}} />);
    const user = userEvent.setup();
    const field = screen.getByPlaceholderText("Enter master password");
    expect(screen.queryByText(/Password strength/)).not.toBeInTheDocument();
    await user.type(field, "password");
    expect(screen.getByText("Password strength: Weak")).toBeInTheDocument();
    await user.clear(field);
    await user.type(field, "Tr0ub4dor&3xyz");
    expect(screen.getByText("Password strength: Strong")).toBeInTheDocument();
  });

  it.each([
    ["  ", "longenough", "longenough", "Profile name cannot be empty"],
    ["Ada", "short77", "different", "Password must be at least 8 characters long"],
    ["Ada", "longenough", "longenougH", "Passwords do not match"],
  ])("name %j, password %j, confirmation %j: %s, nothing sent", async (name, password, confirm, message) => {
    const bridge = installFakeBridge({ create_profile: () => profile });
    const onCreated = vi.fn();
    render(<CreateProfileForm onCreated={onCreated} />);
    await fill(name, password, confirm);
    expect(screen.getByRole("alert")).toHaveTextContent(message);
    expect(bridge.names()).toEqual([]);
    expect(onCreated).not.toHaveBeenCalled();
  });

  it("sends the name as typed and hands the new id over", async () => {
    const bridge = installFakeBridge({ create_profile: () => profile });
    const onCreated = vi.fn();
    render(<CreateProfileForm onCreated={onCreated} />);
    await fill(" Ada ", "longenough", "longenough");
    expect(bridge.calls).toEqual([
      { cmd: "create_profile", args: { displayName: " Ada ", password: "longenough", migrateLegacy: false } },
    ]);
    expect(onCreated).toHaveBeenCalledWith("p-1");
  });

  it("shows the back end's refusal as it comes and stays open", async () => {
    let finish: (v: unknown) => void = () => {};
    installFakeBridge({
      create_profile: () =>
        new Promise((_, reject) => {
          finish = reject;
        }),
    });
    const onCreated = vi.fn();
    render(<CreateProfileForm onCreated={onCreated} />);
    await fill("Ada", "longenough", "longenough");
    expect(screen.getByRole("button", { name: "Creating..." })).toBeDisabled();
    finish("Invalid input: Password must contain a digit");
    expect(await screen.findByRole("alert")).toHaveTextContent("Invalid input: Password must contain a digit");
    expect(screen.getByRole("button", { name: "Create Profile" })).toBeEnabled();
    expect(onCreated).not.toHaveBeenCalled();
  });

  it("offers Cancel and the back arrow only when there is somewhere to return to", async () => {
    installFakeBridge();
    const { unmount } = render(<CreateProfileForm onCreated={() => {}} />);
    expect(screen.queryByRole("button", { name: "Cancel" })).not.toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Back to profiles" })).not.toBeInTheDocument();
    unmount();
    const onCancel = vi.fn();
    render(<CreateProfileForm onCreated={() => {}} onCancel={onCancel} />);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    await user.click(screen.getByRole("button", { name: "Back to profiles" }));
    expect(onCancel).toHaveBeenCalledTimes(2);
  });
});
