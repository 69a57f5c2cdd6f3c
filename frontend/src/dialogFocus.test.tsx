import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactElement } from "react";
import { describe, expect, it, vi } from "vitest";
import { ResetDatabaseDialog } from "./auth/ResetDatabaseDialog";
import { DeleteDialog, NameDialog } from "./files/dialogs";
import { ConfirmDialog } from "./components/ConfirmDialog";

// A stray Enter as a destructive dialog opens must not confirm it.
describe("destructive dialogs open with the focus on Cancel", () => {
  const profile = { id: "p1", displayName: "Work", lastUsedAt: 0, dbPath: "/tmp/p1.db" } as unknown as Parameters<typeof ResetDatabaseDialog>[0]["profile"];
  it.each<[string, (confirm: () => void, cancel: () => void) => ReactElement]>([
    ["confirmation", (confirm, cancel) => <ConfirmDialog title="Close Workspace?" message="Sure?" variant="danger" onConfirm={confirm} onCancel={cancel} />],
    ["file delete", (confirm, cancel) => <DeleteDialog names={["a.txt"]} onConfirm={confirm} onCancel={cancel} />],
    ["database reset", (_confirm, cancel) => <ResetDatabaseDialog profile={profile} onClose={() => cancel()} />],
  ])("%s", async (_, make) => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(make(onConfirm, onCancel));
    expect(screen.getByRole("button", { name: "Cancel" })).toHaveFocus();
    await userEvent.setup().keyboard("{Enter}");
    expect(onConfirm).not.toHaveBeenCalled();
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});

describe("a dialog with one text input", () => {
  it("opens with the focus on the input, its text selected", () => {
    render(<NameDialog title="Rename" icon={null} message="New name" placeholder="" initial="old.txt" onConfirm={vi.fn()} onCancel={vi.fn()} />);
    const input = screen.getByRole("textbox", { name: "New name" });
    expect(input).toHaveFocus();
    expect((input as HTMLInputElement).selectionEnd).toBe("old.txt".length);
  });
});
