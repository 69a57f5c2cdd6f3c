import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../store/appStore";
import { defaultPreferences } from "../store/preferences";
import { installFakeBridge } from "../test/fakeBridge";
import { NavBar } from "./NavBar";

const noop = () => undefined;

beforeEach(() =>
  useAppStore.setState({
    activeApp: "zazaduzi7",
    theme: "light",
    profileName: "Ada",
    isLocked: false,
    transfers: [],
    logs: [],
    preferences: { ...defaultPreferences },
  }),
);

describe("navigation bar", () => {
  it("tracks the maximised state through the resize event", async () => {
    let maximized = false;
    const bridge = installFakeBridge({
      "plugin:window|is_maximized": () => maximized,
      "plugin:window|toggle_maximize": () => null,
    });
    render(<NavBar onOpenSettings={noop} onLogout={noop} onOpenLocalTerminal={noop} />);
    const max = await screen.findByRole("button", { name: "Maximize" });
    await userEvent.click(max);
    expect(bridge.calls.at(-1)).toEqual({ cmd: "plugin:window|toggle_maximize", args: { label: "main" } });
    maximized = true;
    await act(async () => bridge.emit("window:resized", { width: 1, height: 1 }));
    expect(await screen.findByRole("button", { name: "Restore Down" })).toBeInTheDocument();
  });

  it("switches apps, shows the active app's name and the zoom", async () => {
    installFakeBridge({ "plugin:window|is_maximized": () => false });
    useAppStore.setState({ preferences: { ...defaultPreferences, zoomLevel: 1.25 } });
    render(<NavBar onOpenSettings={noop} onLogout={noop} onOpenLocalTerminal={noop} />);
    expect(screen.getByText("ZazaduzI7")).toBeInTheDocument();
    expect(screen.getByText("125%")).toBeInTheDocument();
    await userEvent.click(screen.getByTitle("Vault-Q7"));
    expect(useAppStore.getState().activeApp).toBe("vaultq7");
    expect(localStorage.getItem("zazaduzi7-navbar-active")).toBe("vaultq7");
    expect(screen.getByText("Vault-Q7")).toBeInTheDocument();
    expect(screen.queryByText("ZazaduzI7")).toBeNull();
  });

  it("counts transfers and log lines, and the profile menu locks or asks to log out", async () => {
    installFakeBridge({ "plugin:window|is_maximized": () => false });
    useAppStore.getState().addLog("info", "one");
    let logoutAsked = false;
    render(<NavBar onOpenSettings={noop} onLogout={() => (logoutAsked = true)} onOpenLocalTerminal={noop} />);
    expect(screen.getByRole("button", { name: "Activity Panel (1 items)" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: /Ada/ }));
    const menu = screen.getByRole("menu");
    expect(within(menu).getByText("Ctrl+L")).toBeInTheDocument();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: /Ada/ }));
    await userEvent.click(screen.getByRole("menuitem", { name: /Logout/ }));
    expect(logoutAsked).toBe(true);
    await userEvent.click(screen.getByRole("button", { name: /Ada/ }));
    await userEvent.click(screen.getByRole("menuitem", { name: /Lock Application/ }));
    expect(useAppStore.getState().isLocked).toBe(true);
  });

  it("labels the theme button with the theme it switches to", async () => {
    installFakeBridge({ "plugin:window|is_maximized": () => false });
    render(<NavBar onOpenSettings={noop} onLogout={noop} onOpenLocalTerminal={noop} />);
    await userEvent.click(screen.getByRole("button", { name: "Switch to dark theme" }));
    expect(screen.getByRole("button", { name: "Switch to light theme" })).toBeInTheDocument();
  });
});
