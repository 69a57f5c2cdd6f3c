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
  it("focuses its confirm button, keeps Tab inside and confirms then closes", async () => {
    const { user, onConfirm, onCancel } = setup();
    const close = screen.getByRole("button", { name: "Close dialog" });
    const confirm = screen.getByRole("button", { name: "Confirm" });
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
    const cancel = screen.getByRole("button", { name: "Cancel" });
    await user.tab({ shift: true });
    expect(cancel).toHaveFocus();

    const latest = vi.fn();
    rerender(<ConfirmDialog title="Remove?" message="It goes for good." onConfirm={onConfirm} onCancel={latest} />);
    expect(cancel).toHaveFocus();

    await user.keyboard("{Escape}");
    expect(latest).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["as it opens", [], true],
    ["on Cancel", ["{Shift>}{Tab}{/Shift}"], false],
    ["on the close button", ["{Tab}"], false],
    ["after moving back to Confirm", ["{Tab}", "{Shift>}{Tab}{/Shift}"], true],
  ])("Enter %s confirms: %s", async (_, moves, confirms) => {
    const { user, onConfirm, onCancel } = setup();
    for (const move of moves) await user.keyboard(move);
    await user.keyboard("{Enter}");
    expect(onConfirm).toHaveBeenCalledTimes(confirms ? 1 : 0);
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});
