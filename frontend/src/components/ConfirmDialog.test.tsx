import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { ConfirmDialog } from "./ConfirmDialog";

function setup(onCancel = vi.fn()) {
  const onConfirm = vi.fn();
  const view = render(<ConfirmDialog title="Remove?" message="It goes for good." onConfirm={onConfirm} onCancel={onCancel} />);
  return { ...view, onConfirm, onCancel, user: userEvent.setup() };
}

describe("ConfirmDialog", () => {
  it("focuses Cancel, keeps Tab inside and confirms then closes", async () => {
    const { user, onConfirm, onCancel } = setup();
    const close = screen.getByRole("button", { name: "Close dialog" });
    const confirm = screen.getByRole("button", { name: "Confirm" });
    expect(screen.getByRole("button", { name: "Cancel" })).toHaveFocus();
    await user.tab();
    expect(confirm).toHaveFocus();
    await user.tab();
    expect(close).toHaveFocus();
    await user.tab({ shift: true });
    expect(confirm).toHaveFocus();
    await user.click(confirm);
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it("leaves focus where the user put it when its owner re-renders, and Escape reaches the current handler", async () => {
    const { user, rerender, onConfirm } = setup();
    const confirm = screen.getByRole("button", { name: "Confirm" });
    await user.tab();
    expect(confirm).toHaveFocus();

    const latest = vi.fn();
    rerender(<ConfirmDialog title="Remove?" message="It goes for good." onConfirm={onConfirm} onCancel={latest} />);
    expect(confirm).toHaveFocus();

    await user.keyboard("{Escape}");
    expect(latest).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["as it opens", [], false],
    ["on Confirm", ["{Tab}"], true],
    ["on the close button", ["{Shift>}{Tab}{/Shift}"], false],
    ["after moving back to Cancel", ["{Tab}", "{Shift>}{Tab}{/Shift}"], false],
  ])("Enter %s confirms: %s", async (_, moves, confirms) => {
    const { user, onConfirm, onCancel } = setup();
    for (const move of moves) await user.keyboard(move);
    await user.keyboard("{Enter}");
    expect(onConfirm).toHaveBeenCalledTimes(confirms ? 1 : 0);
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});
