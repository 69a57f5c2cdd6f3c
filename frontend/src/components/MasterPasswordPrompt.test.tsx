import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { useAppStore } from "../store/appStore";
import { installFakeBridge } from "../test/fakeBridge";
import { MasterPasswordPrompt } from "./MasterPasswordPrompt";

function setup(handlers: Parameters<typeof installFakeBridge>[0] = {}, props: { title?: string; message?: string } = {}) {
  const bridge = installFakeBridge(handlers);
  const onConfirm = vi.fn();
  const onCancel = vi.fn();
  render(<MasterPasswordPrompt {...props} onConfirm={onConfirm} onCancel={onCancel} />);
  return { bridge, onConfirm, onCancel, user: userEvent.setup(), field: screen.getByLabelText("Master Password") };
}

describe("MasterPasswordPrompt", () => {
  it("uses its default texts, or the caller's", () => {
    const { field } = setup();
    expect(screen.getByRole("heading", { name: "Confirm Master Password" })).toBeInTheDocument();
    expect(screen.getByText("Security verification required")).toBeInTheDocument();
    expect(screen.getByText("Please enter your master password to view sensitive information.")).toBeInTheDocument();
    expect(screen.getByText("🔒 Your credentials are encrypted and require authentication to view")).toBeInTheDocument();
    expect(field).toHaveFocus();
    expect(field).toHaveAttribute("placeholder", "Enter your master password");
  });

  it("shows the caller's title and message", () => {
    setup({}, { title: "Reveal Password", message: "Verify to see this credential." });
    expect(screen.getByRole("heading", { name: "Reveal Password" })).toBeInTheDocument();
    expect(screen.getByText("Verify to see this credential.")).toBeInTheDocument();
  });

  it("toggles the password's visibility", async () => {
    const { user, field } = setup();
    expect(field).toHaveAttribute("type", "password");
    await user.click(screen.getByRole("button", { name: "Show password" }));
    expect(field).toHaveAttribute("type", "text");
    await user.click(screen.getByRole("button", { name: "Hide password" }));
    expect(field).toHaveAttribute("type", "password");
  });

  it.each([
    ["", undefined, "Password is required"],
    ["wrong", () => false, "Incorrect password"],
    ["secret", () => {
      throw "Authentication error: No active profile";
    }, "Failed to verify password"],
  ])("password %j: %s, field emptied and refocused", async (password, authenticate, message) => {
    const { user, field, onConfirm } = setup(authenticate ? { authenticate } : {});
    await user.type(field, `${password}{Enter}`);
    expect(await screen.findByRole("alert")).toHaveTextContent(message);
    expect(field).toHaveValue("");
    expect(field).toHaveFocus();
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it("confirms once the password is verified", async () => {
    const { user, field, bridge, onConfirm } = setup({ authenticate: () => true });
    await user.type(field, "secret");
    await user.click(screen.getByRole("button", { name: "Confirm" }));
    expect(bridge.calls).toEqual([{ cmd: "authenticate", args: { password: "secret" } }]);
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it("cancels with Escape, the backdrop and the button, but not with a click inside", async () => {
    const { user, onCancel } = setup();
    await user.click(screen.getByRole("dialog"));
    expect(onCancel).not.toHaveBeenCalled();
    await user.keyboard("{Escape}");
    await user.click(screen.getByRole("dialog").parentElement!);
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onCancel).toHaveBeenCalledTimes(3);
  });

  it("leaves Escape to the lock screen while the application is locked", () => {
    const { onCancel } = setup();
    act(() => useAppStore.setState({ isLocked: true }));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onCancel).not.toHaveBeenCalled();
    act(() => useAppStore.setState({ isLocked: false }));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});
