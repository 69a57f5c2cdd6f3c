import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "./App";
import { useAppStore } from "./store/appStore";
import { defaultPreferences } from "./store/preferences";
import { installFakeBridge } from "./test/fakeBridge";

beforeEach(() => {
  useAppStore.setState({
    isAuthenticated: false,
    isLocked: false,
    profileName: null,
    theme: "light",
    preferences: { ...defaultPreferences },
    zoomLevel: 1,
  });
});
afterEach(() => vi.useRealTimers());

describe("start-up", () => {
  it("finds a bridge that appears after 1.5 s", async () => {
    vi.useFakeTimers();
    render(<App />);
    await act(() => vi.advanceTimersByTimeAsync(1500));
    installFakeBridge({ check_setup_needed: () => false, get_profiles: () => [] });
    await act(() => vi.advanceTimersByTimeAsync(300));
    vi.useRealTimers();
    expect(await screen.findByText("Welcome Back")).toBeInTheDocument();
  });

  it("shows the not-in-the-shell page when no bridge ever appears", async () => {
    vi.useFakeTimers();
    render(<App />);
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(screen.getByText(/not running inside its application window/)).toBeInTheDocument();
    installFakeBridge();
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(screen.getByText(/not running inside its application window/)).toBeInTheDocument();
  });

  it("treats a failed set-up check as a first run and subscribes the transfer events", async () => {
    const bridge = installFakeBridge({
      check_setup_needed: () => {
        throw "Database error: disk I/O error";
      },
      get_profiles: () => [],
    });
    render(<App />);
    expect(await screen.findByText("Welcome to Orvane")).toBeInTheDocument();
    const events = bridge.bridge.listen.mock.calls.map((c) => c[0]);
    expect(events).toEqual(expect.arrayContaining(["transfer-progress", "transfer-complete"]));
  });

  it("reads the profile list alongside the set-up check, and afresh for a login screen after a logout", async () => {
    const ada = { id: "ada", displayName: "Ada", lastUsedAt: "2025-06-01T10:00:00Z", dbPath: "/a.db" };
    const bob = { id: "bob", displayName: "Bob", lastUsedAt: "2024-01-01T10:00:00Z", dbPath: "/b.db" };
    let answerCheck = (_needed: boolean) => {};
    let profiles = [bob, ada];
    const bridge = installFakeBridge({
      check_setup_needed: () => new Promise<boolean>((resolve) => (answerCheck = resolve)),
      get_profiles: () => profiles,
      "plugin:window|is_maximized": () => false,
    });
    render(<App />);
    await waitFor(() => expect(bridge.names()).toContain("check_setup_needed"));
    expect(bridge.names()).toContain("get_profiles");
    answerCheck(false);
    // Drawn with its list at once, newest first, without asking again.
    const entries = await screen.findAllByRole("listitem");
    expect(entries.map((e) => e.textContent)).toEqual([expect.stringContaining("Ada"), expect.stringContaining("Bob")]);
    expect(bridge.names().filter((n) => n === "get_profiles")).toHaveLength(1);

    act(() => useAppStore.setState({ isAuthenticated: true, profileName: "Ada" }));
    await screen.findByRole("button", { name: "Settings" });
    profiles = [ada];
    act(() => useAppStore.setState({ isAuthenticated: false, profileName: null }));
    await waitFor(() => expect(screen.getAllByRole("listitem")).toHaveLength(1));
    expect(bridge.names().filter((n) => n === "get_profiles")).toHaveLength(2);
  });

  it("shows the main view once authenticated and the lock screen over it while locked", async () => {
    installFakeBridge({ check_setup_needed: () => false, "plugin:window|is_maximized": () => false });
    useAppStore.setState({ isAuthenticated: true, profileName: "Ada" });
    render(<App />);
    expect(await screen.findByRole("button", { name: "Settings" })).toBeInTheDocument();
    act(() => useAppStore.getState().setLocked(true));
    expect(screen.getByText("Session Locked")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Settings" })).toBeNull();
  });
});

describe("frame effects", () => {
  const press = (key: string, extra: object = {}) => fireEvent.keyDown(window, { key, ctrlKey: true, ...extra });

  it("zooms with the keyboard, scales the root font and remembers the zoom", async () => {
    installFakeBridge({ check_setup_needed: () => false, get_profiles: () => [] });
    render(<App />);
    await screen.findByText("Welcome Back");
    press("=");
    expect(useAppStore.getState().preferences.zoomLevel).toBe(1.1);
    expect(document.documentElement.style.fontSize).toBe("17.6px");
    expect(localStorage.getItem("zoomLevel")).toBe("1.1");
    for (let i = 0; i < 20; i++) press("+");
    expect(useAppStore.getState().preferences.zoomLevel).toBe(3);
    press("-");
    expect(useAppStore.getState().preferences.zoomLevel).toBe(2.5);
    press("0");
    expect(useAppStore.getState().zoomLevel).toBe(1);
    expect(JSON.parse(localStorage.getItem("appPreferences")!).zoomLevel).toBe(1);
  });

  it("applies the theme class and the accent variables for the current theme", async () => {
    installFakeBridge({ check_setup_needed: () => false, get_profiles: () => [] });
    localStorage.setItem("appPreferences", '{"accentColor":"teal"}');
    render(<App />);
    await screen.findByText("Welcome Back");
    const style = document.documentElement.style;
    expect(style.getPropertyValue("--color-accent")).toBe("#0d9488");
    expect(style.getPropertyValue("--color-accent-light")).toBe("rgba(13, 148, 136, 0.1)");
    act(() => useAppStore.getState().toggleTheme());
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(style.getPropertyValue("--color-accent")).toBe("#14b8a6");
    expect(style.getPropertyValue("--color-accent-rgb")).toBe("20, 184, 166");
    expect(style.getPropertyValue("--color-accent-glow")).toBe("rgba(20, 184, 166, 0.25)");
    expect(localStorage.getItem("theme")).toBe("dark");
  });

  it("switches apps and the theme with the main view's keys", async () => {
    installFakeBridge({ check_setup_needed: () => false, "plugin:window|is_maximized": () => false });
    useAppStore.setState({ isAuthenticated: true, activeApp: "quorvex" });
    render(<App />);
    await screen.findByRole("button", { name: "Settings" });
    // The main view listens once its effects have run, which under load may trail its first paint.
    await waitFor(() => {
      press("`");
      expect(useAppStore.getState().activeApp).not.toBe("quorvex");
    });
    expect(useAppStore.getState().activeApp).toBe("zazaduzi7");
    press("T", { shiftKey: true });
    expect(useAppStore.getState().theme).toBe("dark");
  });
});
