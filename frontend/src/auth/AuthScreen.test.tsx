import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { FirstRunFlow } from "./FirstRunFlow";
import { LockScreen } from "./LockScreen";
import { LoginScreen } from "./LoginScreen";
import { useAppStore } from "../store/appStore";
import { installFakeBridge } from "../test/fakeBridge";

const ok = () => null;

function bridge() {
  return installFakeBridge({
    get_profiles: () => [],
    "plugin:window|is_maximized": () => false,
    "plugin:window|minimize": ok,
    "plugin:window|toggle_maximize": ok,
    "plugin:window|close": ok,
    "plugin:window|start_dragging": ok,
  });
}

beforeEach(() => {
  useAppStore.setState({ isAuthenticated: true, isLocked: true, profileName: "Ada" });
});

describe("the screens before the main view have a title bar of their own", () => {
  it.each([
    ["the tour", () => <FirstRunFlow onDone={() => undefined} />],
    ["the login screen", () => <LoginScreen />],
    ["the lock screen", () => <LockScreen />],
  ])("%s: its buttons minimise, maximise and close, and a press on the strip moves the window", async (_, screenOf) => {
    const b = bridge();
    const { container } = render(screenOf());
    const minimize = await screen.findByRole("button", { name: "Minimize" });
    fireEvent.click(minimize);
    fireEvent.click(screen.getByRole("button", { name: "Maximize" }));
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    const strip = container.querySelector<HTMLElement>(".drag-strip")!;
    fireEvent.mouseDown(strip, { button: 0, detail: 1 });
    // A press on a button is the button's, not a drag.
    fireEvent.mouseDown(minimize, { button: 0, detail: 1 });
    await waitFor(() =>
      expect(b.commands().map((c) => c.cmd)).toEqual(
        expect.arrayContaining([
          "plugin:window|minimize",
          "plugin:window|toggle_maximize",
          "plugin:window|close",
          "plugin:window|start_dragging",
        ]),
      ),
    );
    expect(b.names().filter((n) => n === "plugin:window|start_dragging")).toHaveLength(1);
  });
});
