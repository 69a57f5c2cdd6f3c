import type { Terminal } from "@xterm/xterm";
import bundle from "@xterm/xterm/lib/xterm.mjs?raw";
import { afterEach, describe, expect, it, vi } from "vitest";
import { syncViewportOncePerFrame } from "./viewportSync";

/** A terminal shaped as xterm's is inside, recording its viewport's syncs. */
function termWithViewport() {
  const calls: unknown[][] = [];
  const viewport = {
    _sync(...args: unknown[]) {
      calls.push(args);
    },
  };
  return { term: { _core: { _viewport: viewport } } as unknown as Terminal, viewport, calls };
}

describe("syncViewportOncePerFrame", () => {
  afterEach(() => vi.useRealTimers());

  it("runs a scroll's syncs once in the next frame and xterm's queued ones at once", () => {
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] });
    const { term, viewport, calls } = termWithViewport();
    syncViewportOncePerFrame(term);
    for (let i = 0; i < 1000; i++) viewport._sync();
    expect(calls).toEqual([]);
    viewport._sync(7);
    viewport._sync(undefined);
    expect(calls).toEqual([[7], [undefined]]);
    vi.advanceTimersToNextFrame();
    expect(calls).toEqual([[7], [undefined], []]);
    viewport._sync();
    vi.advanceTimersToNextFrame();
    expect(calls.length).toBe(4);
  });

  it("drops a pending sync when the terminal goes, and leaves other terminals alone", () => {
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] });
    const { term, viewport, calls } = termWithViewport();
    const stop = syncViewportOncePerFrame(term);
    viewport._sync();
    stop();
    vi.advanceTimersToNextFrame();
    expect(calls).toEqual([]);
    expect(() => syncViewportOncePerFrame({} as Terminal)()).not.toThrow();
  });

  // What the above relies on in the xterm we ship: a scroll calls the sync
  // with no argument, xterm's frame queue with one.
  it("matches the bundled xterm", () => {
    expect(bundle).toContain("this._bufferService.onScroll(()=>this._sync())");
    expect(bundle).toMatch(/this\._sync\(this\._latestYDisp\)/);
    expect(bundle).toMatch(/_sync\([a-z]=this\._bufferService\.buffer\.ydisp\)/);
  });
});
