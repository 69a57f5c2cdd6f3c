import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../store/appStore";
import { Toasts } from "./Toasts";

const add = (message: string, duration?: number) => act(() => useAppStore.getState().addToast("info", message, duration));
const shown = () => screen.queryAllByRole("status").map((el) => el.textContent);

beforeEach(() => useAppStore.setState({ toasts: [] }));
afterEach(() => vi.useRealTimers());

describe("Toasts", () => {
  it("shows one toast at a time, the oldest first, with a count of those waiting", async () => {
    const user = userEvent.setup();
    render(<Toasts />);
    add("First");
    add("Second");
    add("Third");
    expect(shown()).toEqual(["First+2"]);
    expect(screen.getByLabelText("2 more notifications")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Close notification" }));
    expect(shown()).toEqual(["Second+1"]);
    await user.click(screen.getByRole("button", { name: "Close notification" }));
    expect(shown()).toEqual(["Third"]);
    await user.click(screen.getByRole("button", { name: "Close notification" }));
    expect(shown()).toEqual([]);
  });

  it("gives a waiting toast its whole time once it shows", () => {
    vi.useFakeTimers();
    render(<Toasts />);
    add("First");
    add("Second", 3000);
    add("Kept", 0);
    act(() => vi.advanceTimersByTime(4999));
    expect(shown()).toEqual(["First+2"]);
    act(() => vi.advanceTimersByTime(1));
    expect(shown()).toEqual(["Second+1"]);
    act(() => vi.advanceTimersByTime(2999));
    expect(shown()).toEqual(["Second+1"]);
    act(() => vi.advanceTimersByTime(1));
    expect(shown()).toEqual(["Kept"]);
    act(() => vi.advanceTimersByTime(60_000));
    expect(shown()).toEqual(["Kept"]);
  });
});
