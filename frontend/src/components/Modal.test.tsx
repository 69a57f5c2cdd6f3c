import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { Modal } from "./Modal";

describe("Modal", () => {
  it.each([
    { titleHidden: false, heading: "Rename" },
    { titleHidden: true, heading: null },
  ])("is named by its title (shown as a heading: $heading)", ({ titleHidden, heading }) => {
    render(
      <Modal title="Rename" titleHidden={titleHidden}>
        <input aria-label="Name" />
      </Modal>,
    );
    const dialog = screen.getByRole("dialog", { name: "Rename" });
    expect(dialog).toHaveAttribute("aria-modal", "true");
    expect(screen.queryByRole("heading")?.textContent ?? null).toBe(heading);
    expect(screen.getByRole("textbox", { name: "Name" })).toHaveFocus();
  });

  it("closes on a press on the backdrop, not on one inside the dialog", () => {
    const onBackdropPress = vi.fn();
    render(
      <Modal title="Folder" onBackdropPress={onBackdropPress}>
        <p>Inside</p>
      </Modal>,
    );
    fireEvent.mouseDown(screen.getByText("Inside"));
    fireEvent.mouseDown(screen.getByRole("dialog"));
    expect(onBackdropPress).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByRole("dialog").parentElement!);
    expect(onBackdropPress).toHaveBeenCalledTimes(1);
  });

  it("covers the window itself when it has no backdrop", () => {
    const { container } = render(
      <Modal title="Locked" titleHidden backdrop={false} className="lock-overlay">
        <p>Locked</p>
      </Modal>,
    );
    expect(container.firstElementChild).toBe(screen.getByRole("dialog", { name: "Locked" }));
  });
});
