import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../store/appStore";
import type { ToastType } from "../store/types";
import { Toasts } from "./Toasts";

const add = (message: string, duration?: number, type: ToastType = "info") =>
  act(() => useAppStore.getState().addToast(type, message, duration));
const shown = () => screen.queryAllByRole("status").map((el) => el.textContent);

beforeEach(() => useAppStore.setState({ toasts: [] }));
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("Toasts", () => {
  it("shows every toast at once, the newest last, each closed by its own button", async () => {
    const user = userEvent.setup();
    render(<Toasts />);
    add("First");
    add("Second");
    add("Third");
    expect(shown()).toEqual(["First", "Second", "Third"]);
    await user.click(screen.getAllByRole("button", { name: "Close notification" })[1]);
    expect(shown()).toEqual(["First", "Third"]);
  });

  it("times each toast from its adding; a duration of 0 keeps it until closed", () => {
    vi.useFakeTimers();
    render(<Toasts />);
    add("First");
    act(() => vi.advanceTimersByTime(1000));
    add("Second", 3000);
    add("Kept", 0);
    act(() => vi.advanceTimersByTime(2999));
    expect(shown()).toEqual(["First", "Second", "Kept"]);
    act(() => vi.advanceTimersByTime(1));
    expect(shown()).toEqual(["First", "Kept"]);
    act(() => vi.advanceTimersByTime(1000));
    expect(shown()).toEqual(["Kept"]);
    act(() => vi.advanceTimersByTime(60_000));
    expect(shown()).toEqual(["Kept"]);
  });

  it("shows identical toasts as one, counted, the newest; another type or message stays apart", () => {
    render(<Toasts />);
    add("Please select files or folders to encrypt", undefined, "error");
    add("Saved");
    for (let i = 0; i < 7; i++) add("Please select files or folders to encrypt", undefined, "error");
    add("Please select files or folders to encrypt", undefined, "warning");
    add("Please select files or folders to encrypt.", undefined, "error");
    expect(shown()).toEqual([
      "Saved",
      "Please select files or folders to encrypt×8",
      "Please select files or folders to encrypt",
      "Please select files or folders to encrypt.",
    ]);
  });

  it("times a merged toast again from its last repeat", () => {
    vi.useFakeTimers();
    render(<Toasts />);
    add("Connection refused");
    for (let i = 0; i < 11; i++) {
      act(() => vi.advanceTimersByTime(4000));
      add("Connection refused");
    }
    act(() => vi.advanceTimersByTime(4999));
    expect(shown()).toEqual(["Connection refused×12"]);
    act(() => vi.advanceTimersByTime(1));
    expect(shown()).toEqual([]);
  });

  it("drops the oldest when more pile up than the stack's share of the window holds", () => {
    // Each toast 100 px tall: under half the 768 px window holds three.
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.classList.contains("toast") ? 100 : 0;
    });
    render(<Toasts />);
    for (const message of ["1", "2", "3", "4", "5"]) add(message);
    expect(shown()).toEqual(["3", "4", "5"]);
    expect(useAppStore.getState().toasts.map((t) => t.message)).toEqual(["3", "4", "5"]);
  });
});
