import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { ContextMenu, type MenuEntry, menuPosition } from "./ContextMenu";

it.each([
  { x: 100, y: 100, at: { left: 100, top: 100 } },
  { x: 950, y: 700, at: { left: 806, top: 604 } },
  { x: 5, y: 760, at: { left: 5, top: 604 } },
  { x: 900, y: 50, size: [1200, 900], at: { left: 0, top: 0 } },
])("menuPosition keeps a menu inside a 1000×768 window at ($x, $y)", ({ x, y, size = [190, 160], at }) => {
  expect(menuPosition(x, y, size[0], size[1], 1000, 768)).toEqual(at);
});

function Harness({ takeFocus, onSelect }: { takeFocus?: boolean; onSelect: () => void }) {
  const [open, setOpen] = useState(true);
  const entries: MenuEntry[] = ["Copy", "Paste", "Delete"].map((label) => ({ label, onSelect }));
  return (
    <>
      <button type="button">Outside</button>
      {open && (
        <ContextMenu x={10} y={20} label="Row" entries={entries} onClose={() => setOpen(false)} className="tree-menu" takeFocus={takeFocus} />
      )}
    </>
  );
}

describe("ContextMenu", () => {
  it("takes the keyboard, moves with the arrows (wrapping) and runs an entry once, closing", () => {
    const onSelect = vi.fn();
    render(<Harness onSelect={onSelect} />);
    const [copy, , remove] = screen.getAllByRole("menuitem");
    expect(copy).toHaveFocus();
    fireEvent.keyDown(copy, { key: "ArrowUp" });
    expect(remove).toHaveFocus();
    fireEvent.keyDown(remove, { key: "ArrowDown" });
    expect(copy).toHaveFocus();
    fireEvent.mouseDown(copy);
    fireEvent.click(copy);
    expect(onSelect).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("leaves the keyboard where it was when asked to", () => {
    render(<Harness takeFocus={false} onSelect={vi.fn()} />);
    expect(document.body).toHaveFocus();
  });

  it("closes on Escape that the focused element keeps to itself, and keeps it from that element", () => {
    // The terminal emulator stops the keys it handles, so a bubbling listener never sees them.
    const typed = vi.fn();
    const field = document.createElement("textarea");
    field.addEventListener("keydown", (e) => {
      e.stopPropagation();
      typed(e.key);
    });
    document.body.appendChild(field);
    field.focus();
    render(<Harness takeFocus={false} onSelect={vi.fn()} />);
    fireEvent.keyDown(field, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(typed).not.toHaveBeenCalled();
    field.remove();
  });

  it.each([
    ["a press outside", () => fireEvent.mouseDown(screen.getByRole("button", { name: "Outside" }))],
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["leaving the window", () => fireEvent.blur(window)],
  ])("%s closes it", (_, act) => {
    render(<Harness onSelect={vi.fn()} />);
    expect(screen.getByRole("menu", { name: "Row" })).toBeInTheDocument();
    act();
    expect(screen.queryByRole("menu")).toBeNull();
  });
});
