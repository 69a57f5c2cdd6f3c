import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../store/appStore";
import { Toasts } from "./Toasts";

const add = (message: string, duration?: number) => act(() => useAppStore.getState().addToast("info", message, duration));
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

  it("drops the oldest when more pile up than the window holds", () => {
    // Each toast 200 px tall: the 768 px window holds three.
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.classList.contains("toast") ? 200 : 0;
    });
    render(<Toasts />);
    for (const message of ["1", "2", "3", "4", "5"]) add(message);
    expect(shown()).toEqual(["3", "4", "5"]);
    expect(useAppStore.getState().toasts.map((t) => t.message)).toEqual(["3", "4", "5"]);
  });
});
