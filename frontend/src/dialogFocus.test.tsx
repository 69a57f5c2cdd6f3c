import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactElement } from "react";
import { describe, expect, it, vi } from "vitest";
import { ResetDatabaseDialog } from "./auth/ResetDatabaseDialog";
import { DeleteDialog, NameDialog } from "./files/dialogs";
import { ConfirmDialog } from "./components/ConfirmDialog";
import { CloseWorkspaceDialog } from "./components/CloseWorkspaceDialog";
import { useAppStore } from "./store/appStore";
import { installFakeBridge } from "./test/fakeBridge";
import { resetStore, workspace } from "./test/workspaceFixtures";

type Profile = Parameters<typeof ResetDatabaseDialog>[0]["profile"];
const profile = { id: "p1", displayName: "Work", lastUsedAt: 0, dbPath: "/tmp/p1.db" } as unknown as Profile;

// A stray Enter as a destructive dialog opens must not confirm it.
describe("destructive dialogs open with the focus on Cancel", () => {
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

// Once the user clicked beside the buttons, Enter has no button to act on: it must not confirm for them.
describe("destructive dialogs with the focus off every button", () => {
  type Bridge = ReturnType<typeof installFakeBridge>;
  type Make = (confirm: () => void, cancel: () => void) => ReactElement;
  /** Whether the dialog's action ran. */
  type Done = (confirm: ReturnType<typeof vi.fn>, bridge: Bridge) => boolean;
  const called: Done = (confirm) => confirm.mock.calls.length > 0;
  it.each<[string, Make, string, Done]>([
    [
      "a danger confirmation (port-forward delete)",
      (confirm, cancel) => (
        <ConfirmDialog title="Delete Port Forward" message="Sure?" confirmText="Delete" variant="danger" onConfirm={confirm} onCancel={cancel} />
      ),
      "Delete",
      called,
    ],
    [
      "a warning confirmation",
      (confirm, cancel) => <ConfirmDialog title="Close Workspace?" message="Sure?" onConfirm={confirm} onCancel={cancel} />,
      "Confirm",
      called,
    ],
    ["file delete", (confirm, cancel) => <DeleteDialog names={["a.txt"]} onConfirm={confirm} onCancel={cancel} />, "Delete File", called],
    [
      "database reset",
      (_confirm, cancel) => <ResetDatabaseDialog profile={profile} onClose={() => cancel()} />,
      "Reset Database",
      (_, bridge) => bridge.names().includes("delete_profile"),
    ],
    [
      "workspace close",
      (_confirm, cancel) => <CloseWorkspaceDialog workspaceId="w" onClose={cancel} />,
      "Close Workspace",
      () => useAppStore.getState().workspaces.length === 0,
    ],
  ])("%s: Enter does nothing; Enter on the destructive button confirms", async (_, make, action, confirmed) => {
    resetStore();
    useAppStore.setState({ workspaces: [workspace("w", "web")], activeWorkspaceId: "w" });
    const bridge = installFakeBridge({ delete_profile: () => null, reset_database: () => null });
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(make(onConfirm, onCancel));
    const dialog = screen.getByRole("dialog");
    const user = userEvent.setup();
    await user.click(within(dialog).getByRole("heading"));
    expect(document.activeElement).toBe(document.body);
    await user.keyboard("{Enter}");
    expect(confirmed(onConfirm, bridge)).toBe(false);
    expect(onCancel).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog")).toBeInTheDocument();

    within(dialog).getByRole("button", { name: action }).focus();
    await user.keyboard("{Enter}");
    expect(confirmed(onConfirm, bridge)).toBe(true);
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
