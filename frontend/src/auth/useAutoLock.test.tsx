import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultPreferences } from "../store/preferences";
import { useAppStore } from "../store/appStore";
import { useAutoLock } from "./useAutoLock";

function Probe() {
  useAutoLock();
  return null;
}

const second = 1000;

function setPrefs(changes: Partial<typeof defaultPreferences>) {
  useAppStore.setState({ preferences: { ...defaultPreferences, ...changes } });
}

const locked = () => useAppStore.getState().isLocked;

beforeEach(() => {
  vi.useFakeTimers();
  useAppStore.setState({ isAuthenticated: true, isLocked: false });
  setPrefs({ autoLockEnabled: true, autoLockTimeout: 1 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("useAutoLock", () => {
  it("locks after a minute without input", () => {
    render(<Probe />);
    act(() => vi.advanceTimersByTime(59 * second));
    expect(locked()).toBe(false);
    act(() => vi.advanceTimersByTime(1 * second));
    expect(locked()).toBe(true);
  });

  it.each(["mouseMove", "mouseDown", "keyDown", "scroll", "touchStart"] as const)(
    "%s at 59 s restarts the minute",
    (event) => {
      render(<Probe />);
      act(() => vi.advanceTimersByTime(59 * second));
      fireEvent[event](document.body);
      act(() => vi.advanceTimersByTime(59 * second));
      expect(locked()).toBe(false);
      act(() => vi.advanceTimersByTime(1 * second));
      expect(locked()).toBe(true);
    },
  );

  it("never locks while switched off, and stops watching when switched off", () => {
    setPrefs({ autoLockEnabled: false, autoLockTimeout: 1 });
    render(<Probe />);
    act(() => vi.advanceTimersByTime(10 * 60 * second));
    expect(locked()).toBe(false);

    act(() => setPrefs({ autoLockEnabled: true, autoLockTimeout: 1 }));
    act(() => vi.advanceTimersByTime(30 * second));
    act(() => setPrefs({ autoLockEnabled: false, autoLockTimeout: 1 }));
    act(() => vi.advanceTimersByTime(10 * 60 * second));
    expect(locked()).toBe(false);
  });

  it("restarts the watch with a changed timeout", () => {
    setPrefs({ autoLockEnabled: true, autoLockTimeout: 2 });
    render(<Probe />);
    act(() => vi.advanceTimersByTime(90 * second));
    act(() => setPrefs({ autoLockEnabled: true, autoLockTimeout: 1 }));
    act(() => vi.advanceTimersByTime(59 * second));
    expect(locked()).toBe(false);
    act(() => vi.advanceTimersByTime(1 * second));
    expect(locked()).toBe(true);
  });

  it("does not watch while logged out, and starts a fresh minute after an unlock", () => {
    useAppStore.setState({ isAuthenticated: false });
    render(<Probe />);
    act(() => vi.advanceTimersByTime(5 * 60 * second));
    expect(locked()).toBe(false);

    act(() => useAppStore.setState({ isAuthenticated: true, isLocked: true }));
    act(() => vi.advanceTimersByTime(5 * 60 * second));
    act(() => useAppStore.setState({ isLocked: false }));
    act(() => vi.advanceTimersByTime(59 * second));
    expect(locked()).toBe(false);
    act(() => vi.advanceTimersByTime(1 * second));
    expect(locked()).toBe(true);
  });

  it("falls back to the default period for an unusable stored timeout", () => {
    setPrefs({ autoLockEnabled: true, autoLockTimeout: 0 });
    render(<Probe />);
    act(() => vi.advanceTimersByTime(14 * 60 * second));
    expect(locked()).toBe(false);
    act(() => vi.advanceTimersByTime(60 * second));
    expect(locked()).toBe(true);
  });
});
