import type { Terminal } from "@xterm/xterm";
import { describe, expect, it, vi } from "vitest";
import { FakeTerminal } from "./fakeXterm";
import { Lifetime } from "./lifetime";
import { feedLocalOutput, feedSshOutput } from "./sessionOutput";

/** A bridge whose subscriptions resolve only when the test says. */
function slowBridge() {
  const pending: ((unlisten: () => void) => void)[] = [];
  window.__ORVANE__ = {
    invoke: vi.fn(async () => null),
    listen: vi.fn(() => new Promise<() => void>((resolve) => pending.push(resolve))),
  };
  return pending;
}

describe("a session's output", () => {
  it.each([
    ["SSH", 2, (term: Terminal, life: Lifetime) => void feedSshOutput(term, "s1", life, () => undefined)],
    ["local", 1, (term: Terminal, life: Lifetime) => feedLocalOutput(term, "s1", life)],
  ])("%s: a subscription that completes after the emulator is gone is ended at once", async (_, count, feed) => {
    const pending = slowBridge();
    const unlisten = vi.fn();
    const life = new Lifetime();
    feed(new FakeTerminal() as unknown as Terminal, life);
    await vi.waitFor(() => expect(pending).toHaveLength(count));
    life.end();
    for (const resolve of pending) resolve(unlisten);
    await vi.waitFor(() => expect(unlisten).toHaveBeenCalledTimes(count));
  });

  it("SSH: a lost session is told once, with the notice, and not after the emulator is gone", () => {
    slowBridge();
    const term = new FakeTerminal();
    const lost = vi.fn();
    const life = new Lifetime();
    const lose = feedSshOutput(term as unknown as Terminal, "s1", life, lost);
    lose();
    lose();
    expect(lost).toHaveBeenCalledTimes(1);
    expect(term.text).toBe("\r\n\x1b[31m[DISCONNECTED]\x1b[0m\r\n");

    const other = feedSshOutput(new FakeTerminal() as unknown as Terminal, "s2", life, lost);
    life.end();
    other();
    expect(lost).toHaveBeenCalledTimes(1);
  });
});
