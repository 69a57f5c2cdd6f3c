import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Lifetime } from "./lifetime";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("an emulator's lifetime", () => {
  it("undoes the last set-up first, each once; an undo added after the end runs at once", () => {
    const done: string[] = [];
    const life = new Lifetime();
    life.onEnd(() => done.push("emulator"));
    life.onEnd(() => done.push("listener"));
    life.end();
    expect(done).toEqual(["listener", "emulator"]);
    expect(life.alive).toBe(false);
    life.end();
    expect(done).toHaveLength(2);
    life.onEnd(() => done.push("late subscription"));
    expect(done.at(-1)).toBe("late subscription");
  });

  it("runs its timers only while it lives", () => {
    const ran: number[] = [];
    const life = new Lifetime();
    life.later(() => ran.push(1), 50);
    life.later(() => ran.push(2), 100);
    vi.advanceTimersByTime(50);
    life.end();
    vi.advanceTimersByTime(1000);
    expect(ran).toEqual([1]);
    expect(vi.getTimerCount()).toBe(0);
  });
});
