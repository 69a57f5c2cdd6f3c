import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { type FeatureViews, FeatureViewsContext } from "../components/featureViews";
import { subscribeTransferEvents } from "../lib/transferEvents";
import { useAppStore } from "../store/appStore";
import type { Transfer } from "../store/types";
import { installFakeBridge } from "../test/fakeBridge";
import { ActivityPanel } from "./ActivityPanel";

const none = () => null;
const views: FeatureViews = {
  TerminalView: none,
  ServerForm: none,
  FileManagerView: none,
  EditorView: none,
  SyncConfirmationInline: none,
  ToolsDashboard: none,
  InsightsDashboard: none,
  ExternalFilesList: () => <p>external files here</p>,
};

const transfer = (id: string, extra: Partial<Transfer> = {}): Transfer => ({
  id,
  filename: `${id}.bin`,
  sourcePath: `/r/${id}`,
  destPath: `/l/${id}`,
  direction: "download",
  size: 2 * 1048576,
  transferred: 0,
  progress: 0,
  speed: 0,
  status: "pending",
  startTime: 0,
  ...extra,
});

const mount = () =>
  render(
    <FeatureViewsContext value={views}>
      <ActivityPanel />
    </FeatureViewsContext>,
  );
const card = (name: string) => screen.getByRole("listitem", { name });

beforeEach(() => useAppStore.setState({ activityPanelOpen: true, transfers: [], logs: [] }));

describe("activity panel", () => {
  it("shows a transfer's progress from the back end's events, then its end", async () => {
    const bridge = installFakeBridge();
    await subscribeTransferEvents();
    useAppStore.setState({ transfers: [transfer("t1"), transfer("t2", { status: "error", error: "Permission denied", direction: "upload" })] });
    mount();
    expect(screen.getByText("File Transfers (2)")).toBeInTheDocument();
    expect(within(card("t1.bin")).getByText("0.0%")).toBeInTheDocument();
    expect(within(card("t1.bin")).getByText("0 B/s")).toBeInTheDocument();

    act(() =>
      bridge.emit("transfer-progress", { transfer_id: "t1", progress: 37.25, bytes_transferred: 781189, total_bytes: 2097152, speed: "1.50 MB/s" }),
    );
    const t1 = card("t1.bin");
    expect(within(t1).getByRole("progressbar")).toHaveAttribute("aria-valuenow", "37.25");
    expect(within(t1).getByText("37.3%")).toBeInTheDocument();
    expect(within(t1).getByText("1.50 MB/s")).toBeInTheDocument();
    expect(within(t1).getByText("762.88 KB / 2.00 MB")).toBeInTheDocument();
    expect(within(t1).getByRole("button", { name: "Cancel transfer" })).toBeInTheDocument();
    expect(within(card("t2.bin")).getByText("Permission denied")).toBeInTheDocument();

    act(() => bridge.emit("transfer-complete", { transfer_id: "t1" }));
    expect(within(card("t1.bin")).getByText("Transfer complete")).toBeInTheDocument();
    expect(within(card("t1.bin")).queryByRole("progressbar")).toBeNull();
    await userEvent.click(within(card("t1.bin")).getByRole("button", { name: "Clear transfer" }));
    expect(useAppStore.getState().transfers.map((t) => t.id)).toEqual(["t2"]);
    // Cancelling only drops the card: nothing reaches the back end.
    expect(bridge.names()).toEqual([]);
  });

  it("filters and clears the log, shows the external files, and closes from the backdrop", async () => {
    const { addLog } = useAppStore.getState();
    addLog("info", "one");
    addLog("error", "two");
    addLog("success", "three");
    mount();
    expect(screen.getByText("No active transfers")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("tab", { name: "Logs (3)" }));
    expect(screen.getByText("[error]")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Error" }));
    expect(screen.getAllByRole("listitem").map((l) => l.textContent)).toEqual([expect.stringMatching(/\[error\]two$/)]);
    await userEvent.click(screen.getByRole("button", { name: "Warning" }));
    expect(screen.getByText("No logs")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Clear Logs" }));
    expect(useAppStore.getState().logs).toEqual([]);

    await userEvent.click(screen.getByRole("tab", { name: "External Files" }));
    expect(screen.getByText("external files here")).toBeInTheDocument();

    fireEvent.mouseDown(screen.getByRole("complementary", { name: "Activity Panel" }));
    expect(useAppStore.getState().activityPanelOpen).toBe(true);
    fireEvent.mouseDown(document.querySelector(".ap-backdrop")!);
    expect(useAppStore.getState().activityPanelOpen).toBe(false);
    expect(screen.queryByRole("complementary")).toBeNull();
  });

  it("closes on Escape from anywhere in the page, but leaves Escape to a dialog open above it", async () => {
    mount();
    const dialog = document.body.appendChild(document.createElement("div"));
    dialog.setAttribute("aria-modal", "true");
    await userEvent.keyboard("{Escape}");
    expect(useAppStore.getState().activityPanelOpen).toBe(true);
    dialog.remove();

    const elsewhere = document.body.appendChild(document.createElement("input"));
    elsewhere.focus();
    await userEvent.keyboard("{Escape}");
    expect(useAppStore.getState().activityPanelOpen).toBe(false);
    expect(screen.queryByRole("complementary")).toBeNull();
    elsewhere.remove();
  });
});
