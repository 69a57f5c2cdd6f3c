import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../store/appStore";
import { bridgeFor, restorePanes, tabParts } from "./fileFixtures";
import { resetStore, server } from "../test/workspaceFixtures";
import { followTransfers, TRANSFER_REFRESH_MS, useTransferRefresh } from "./followChanges";
import type { Side } from "./tabLink";

beforeEach(() => {
  vi.useFakeTimers();
  resetStore([server("srv", "web")]);
  useAppStore.setState({ transfers: [] });
});

afterEach(() => {
  vi.useRealTimers();
});

describe("listings following running transfers", () => {
  it.each([
    // what runs, the sides still listing, lost, the sides refreshed on each tick
    [{ downloads: true, uploads: false }, [], false, ["local"]],
    [{ downloads: false, uploads: true }, [], false, ["remote"]],
    [{ downloads: true, uploads: true }, [], false, ["local", "remote"]],
    [{ downloads: true, uploads: true }, ["local"], false, ["remote"]],
    [{ downloads: true, uploads: true }, ["remote"], false, ["local"]],
    [{ downloads: true, uploads: true }, [], true, ["local"]],
    [{ downloads: false, uploads: false }, [], false, []],
  ] as const)("%j with %j listing (lost: %s) refreshes %j", (running, busy, lost, refreshed) => {
    const seen: Side[] = [];
    const stop = followTransfers(running, {
      idle: (side) => !(busy as readonly Side[]).includes(side),
      isLost: () => lost,
      refresh: (side) => seen.push(side),
    });
    vi.advanceTimersByTime(TRANSFER_REFRESH_MS - 1);
    expect(seen).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(seen).toEqual(refreshed);
    vi.advanceTimersByTime(TRANSFER_REFRESH_MS);
    expect(seen).toEqual([...refreshed, ...refreshed]);
    stop();
    vi.advanceTimersByTime(10 * TRANSFER_REFRESH_MS);
    expect(seen).toHaveLength(2 * refreshed.length);
  });

  it("refreshes the listing a running transfer in the store changes every 2000 ms", async () => {
    const bridge = bridgeFor({ "/home/deploy": [] }, { "/home/ada": [] });
    restorePanes("/home/deploy", "/home/ada");
    const { link, listings } = tabParts();
    renderHook(() => useTransferRefresh(link, listings));
    const count = (cmd: string) => bridge.names().filter((n) => n === cmd).length;
    const tick = () => act(() => vi.advanceTimersByTimeAsync(2000));
    await tick();
    expect(bridge.names()).toEqual([]);

    act(() =>
      useAppStore.getState().addTransfer({
        id: "download-1-a", filename: "a", sourcePath: "/a", destPath: "/home/ada/a", direction: "download",
        size: 1, transferred: 0, progress: 0, speed: 0, status: "active", startTime: 0,
      }),
    );
    await tick();
    await tick();
    expect(count("get_local_directory")).toBe(2);
    expect(count("sftp_list_directory")).toBe(0);
    act(() => useAppStore.getState().updateTransfer("download-1-a", { status: "complete" }));
    await tick();
    await tick();
    expect(count("get_local_directory")).toBe(2);
  });
});
