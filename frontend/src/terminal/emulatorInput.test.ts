import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useShortcut } from "../components/keymap";
import { useAppStore } from "../store/appStore";
import { terminalKeyFilter } from "./emulatorInput";

const logs = () => useAppStore.getState().logs.map((l) => `${l.level}: ${l.message}`);
const keydown = (key: string, init: KeyboardEventInit = {}) => new KeyboardEvent("keydown", { key, cancelable: true, ...init });

let clipboard: { writeText: ReturnType<typeof vi.fn> };
beforeEach(() => {
  useAppStore.setState({ logs: [], activeApp: "zazaduzi7", isAuthenticated: true, isLocked: false });
  clipboard = { writeText: vi.fn(async () => undefined) };
  Object.defineProperty(navigator, "clipboard", { value: clipboard, configurable: true });
});
afterEach(() => {
  delete (navigator as { clipboard?: unknown }).clipboard;
});

describe("the emulator's keys", () => {
  it("Ctrl+Shift+C copies the selection and keeps the key from the shell", async () => {
    let selection = "uptime";
    const filter = terminalKeyFilter(() => selection);
    const copy = keydown("C", { code: "KeyC", ctrlKey: true, shiftKey: true });
    expect(filter(copy)).toBe(false);
    expect(copy.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(clipboard.writeText).toHaveBeenCalledWith("uptime"));

    selection = "";
    expect(filter(keydown("c", { ctrlKey: true, shiftKey: true }))).toBe(false);
    clipboard.writeText.mockRejectedValue(new Error("denied"));
    selection = "df -h";
    expect(filter(keydown("C", { ctrlKey: true, shiftKey: true }))).toBe(false);
    await vi.waitFor(() => expect(logs()).toEqual(["error: Failed to copy to clipboard"]));
    expect(clipboard.writeText.mock.calls).toEqual([["uptime"], ["df -h"]]);
    // Ctrl+C without Shift stays the shell's interrupt.
    expect(filter(keydown("c", { ctrlKey: true }))).toBe(true);
  });

  it("leaves to the page the keys its shortcuts use now, and the rest to the shell", () => {
    const filter = terminalKeyFilter(() => "");
    const { rerender } = renderHook(({ on }) => useShortcut("serverSearch", () => undefined, on), { initialProps: { on: true } });
    expect(filter(keydown("k", { ctrlKey: true }))).toBe(false);
    expect(filter(keydown("l", { ctrlKey: true }))).toBe(true);
    rerender({ on: false });
    expect(filter(keydown("k", { ctrlKey: true }))).toBe(true);
  });
});
