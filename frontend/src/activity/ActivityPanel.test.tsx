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
  progress: null,
  speed: 0,
  status: "active",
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
    // Until the first event nothing is known but that it runs.
    expect(within(card("t1.bin")).getByRole("progressbar")).not.toHaveAttribute("aria-valuenow");
    expect(card("t1.bin")).not.toHaveTextContent(/%|B\/s/);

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

  it.each([
    ["a folder", { filename: "bigdir", size: null }, "bigdir"],
    ["a file copied without progress (FTP)", { filename: "data.bin", size: 6 * 1048576 }, "data.bin6.00 MB"],
  ])("shows %s running without a figure it cannot know, then done", (_, extra, head) => {
    useAppStore.setState({ transfers: [transfer("t1", extra)] });
    mount();
    const running = card(extra.filename);
    expect(within(running).getByRole("progressbar")).not.toHaveAttribute("aria-valuenow");
    expect(within(running).getByRole("progressbar")).toHaveClass("indeterminate");
    expect(running).toHaveTextContent(new RegExp(`^${head}$`));

    act(() => useAppStore.getState().updateTransfer("t1", { status: "complete", progress: 100 }));
    expect(within(card(extra.filename)).queryByRole("progressbar")).toBeNull();
    expect(card(extra.filename)).toHaveTextContent(new RegExp(`^${head}Transfer complete$`));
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

  describe("a session's worth of lines and transfers", () => {
    const scroller = () => document.querySelector<HTMLElement>(".ap-content")!;
    const scrollToEnd = () => {
      // Far past the end, as a drag of the scroll bar to its bottom; the browser stops at the last line.
      scroller().scrollTop = 1e9;
      fireEvent.scroll(scroller());
    };

    it("draws only the log lines in view, each whole, and still filters every line", async () => {
      const long = (n: number) => `Failed to download dump-${n}.tar.gz: ${"Permission denied while opening the file on the server; ".repeat(6)}end-${n}`;
      const logs = Array.from({ length: 20000 }, (_, i) => ({
        id: `log-${i}`,
        timestamp: new Date(2024, 0, 1, 12, 0, i % 60),
        level: i === 7000 ? ("warning" as const) : ("info" as const),
        message: i === 7000 ? "Could not access /srv/deep, loading home directory" : long(i),
      }));
      useAppStore.setState({ logs });
      mount();
      await userEvent.click(screen.getByRole("tab", { name: "Logs (20000)" }));
      const lines = () => screen.getAllByRole("listitem");
      expect(lines().length).toBeLessThan(400);
      expect(lines()[0]).toHaveTextContent(`[info]${long(0)}`);

      scrollToEnd();
      const drawn = lines();
      expect(drawn.length).toBeLessThan(400);
      const last = drawn[drawn.length - 1];
      expect(last.textContent).toBe(`${logs[19999].timestamp.toLocaleTimeString()}[info]${long(19999)}`);
      expect(screen.queryByText("Could not access /srv/deep, loading home directory")).toBeNull();

      await userEvent.click(screen.getByRole("button", { name: "Warning" }));
      expect(lines().map((l) => l.textContent)).toEqual([expect.stringMatching(/\[warning\]Could not access \/srv\/deep, loading home directory$/)]);
      await userEvent.click(screen.getByRole("button", { name: "All" }));
      // A line logged now lands at the end, and the count follows.
      act(() => useAppStore.getState().addLog("error", "Reconnection failed: Connection refused"));
      expect(screen.getByRole("tab", { name: "Logs (20001)" })).toBeInTheDocument();
      scrollToEnd();
      expect(lines().at(-1)).toHaveTextContent("[error]Reconnection failed: Connection refused");
    });

    it("draws only the transfer cards in view, and a card cleared at the end goes", async () => {
      const transfers = Array.from({ length: 5000 }, (_, i) => transfer(`t${i}`, { status: "complete", progress: 100 }));
      transfers[4999] = transfer("t4999", { status: "error", error: "Permission denied" });
      useAppStore.setState({ transfers });
      mount();
      expect(screen.getByText("File Transfers (5000)")).toBeInTheDocument();
      expect(screen.getAllByRole("listitem").length).toBeLessThan(400);
      expect(card("t0.bin")).toBeInTheDocument();

      scrollToEnd();
      expect(screen.getAllByRole("listitem").length).toBeLessThan(400);
      expect(screen.queryByRole("listitem", { name: "t0.bin" })).toBeNull();
      expect(within(card("t4999.bin")).getByText("Permission denied")).toBeInTheDocument();
      await userEvent.click(within(card("t4999.bin")).getByRole("button", { name: "Clear transfer" }));
      expect(screen.getByText("File Transfers (4999)")).toBeInTheDocument();
      expect(screen.queryByRole("listitem", { name: "t4999.bin" })).toBeNull();
      expect(within(card("t4998.bin")).getByText("Transfer complete")).toBeInTheDocument();
    });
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
