import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../store/appStore";
import { installFakeBridge } from "../test/fakeBridge";
import { folder } from "./fixtures";
import { FolderDialog } from "./FolderDialog";

beforeEach(() => {
  useAppStore.setState({ folders: [], toasts: [], logs: [] });
});

const messages = () => useAppStore.getState().toasts.map((t) => t.message);
const logLines = () => useAppStore.getState().logs.map((l) => l.message);

describe("FolderDialog", () => {
  it("focuses the name and asks for one before calling anything", async () => {
    const bridge = installFakeBridge();
    const user = userEvent.setup();
    render(<FolderDialog onClose={vi.fn()} />);
    expect(screen.getByPlaceholderText("e.g., Production Servers")).toHaveFocus();
    await user.type(screen.getByLabelText("Folder Name"), "   ");
    await user.click(screen.getByRole("button", { name: "Create Folder" }));
    expect(screen.getByText("Folder name is required")).toBeInTheDocument();
    expect(bridge.calls).toEqual([]);
  });

  it("creates a top-level folder from the trimmed name", async () => {
    const created = folder("f1", "Production");
    const bridge = installFakeBridge({ create_folder: () => created });
    const onClose = vi.fn();
    const user = userEvent.setup();
    render(<FolderDialog onClose={onClose} />);
    await user.type(screen.getByLabelText("Folder Name"), " Production {Enter}");
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(bridge.calls).toEqual([{ cmd: "create_folder", args: { name: "Production", parentId: null } }]);
    expect(useAppStore.getState().folders).toEqual([created]);
    expect(messages()).toEqual(["Folder created successfully"]);
    expect(logLines()).toEqual(['Folder "Production" created successfully']);
  });

  it.each([
    {
      error: "Validation error: A folder with this name already exists in this location",
      line: "A folder with this name already exists in this location",
      toast: "A folder with this name already exists in this location",
    },
    { error: "Validation error: x", line: "x", toast: "Failed to create folder: Validation error: x" },
    { error: "Validation error: ", line: "Invalid folder name", toast: "Failed to create folder: Validation error: " },
    { error: "Database error: locked", line: "Database error: locked", toast: "Failed to create folder: Database error: locked" },
  ])("shows $line for $error and stays open", async ({ error, line, toast }) => {
    installFakeBridge({
      create_folder: () => {
        throw error;
      },
    });
    const onClose = vi.fn();
    const user = userEvent.setup();
    render(<FolderDialog onClose={onClose} />);
    await user.type(screen.getByLabelText("Folder Name"), "Prod");
    await user.click(screen.getByRole("button", { name: "Create Folder" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(line);
    expect(messages()).toEqual([toast]);
    expect(logLines()).toEqual([`Failed to create folder: ${error}`]);
    expect(onClose).not.toHaveBeenCalled();
    expect(useAppStore.getState().folders).toEqual([]);
  });

  it("closes on Escape", async () => {
    installFakeBridge();
    const onClose = vi.fn();
    const user = userEvent.setup();
    render(<FolderDialog onClose={onClose} />);
    await user.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalled();
  });
});
