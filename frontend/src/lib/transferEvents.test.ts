import { beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../store/appStore";
import type { Transfer } from "../store/types";
import { installFakeBridge } from "../test/fakeBridge";
import { parseSpeed, subscribeTransferEvents } from "./transferEvents";

describe("parseSpeed", () => {
  it.each([
    ["512 B/s", 512],
    ["1.5 KB/s", 1536],
    ["1.50 MB/s", 1572864],
    [" 7 kB/s ", 7168],
    ["2MB/s", 2 * 1048576],
    ["1 gb/s", 1073741824],
    ["3 TB/s", 3 * 1099511627776],
    ["fast", 0],
    ["12 MB", 0],
    ["", 0],
    [undefined, 0],
  ])("%s → %d", (text, bytes) => {
    expect(parseSpeed(text)).toBe(bytes);
  });
});

describe("transfer events", () => {
  const transfer: Transfer = {
    id: "download-1-a.txt",
    filename: "a.txt",
    sourcePath: "/r/a.txt",
    destPath: "/l/a.txt",
    direction: "download",
    size: 100,
    transferred: 0,
    progress: 0,
    speed: 0,
    status: "pending",
    startTime: 0,
  };
  beforeEach(() => useAppStore.setState({ transfers: [transfer], logs: [] }));

  it("moves a transfer through progress to completion and logs it", async () => {
    const bridge = installFakeBridge();
    const off = await subscribeTransferEvents();
    bridge.emit("transfer-progress", { transfer_id: transfer.id, progress: 40, bytes_transferred: 40, speed: "1 KB/s", total_bytes: 100 });
    expect(useAppStore.getState().transfers[0]).toMatchObject({ status: "active", progress: 40, transferred: 40, speed: 1024 });
    bridge.emit("transfer-complete", { transfer_id: transfer.id });
    expect(useAppStore.getState().transfers[0]).toMatchObject({ status: "complete", progress: 100 });
    expect(useAppStore.getState().logs.map((l) => l.message)).toEqual([`Transfer completed: ${transfer.id}`]);
    off();
    bridge.emit("transfer-progress", { transfer_id: transfer.id, progress: 1, bytes_transferred: 1, speed: "" });
    expect(useAppStore.getState().transfers[0].progress).toBe(100);
  });
});
