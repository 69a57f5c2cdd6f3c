import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../store/appStore";
import { installFakeBridge } from "../test/fakeBridge";
import { LockScreen } from "./LockScreen";

beforeEach(() => {
  useAppStore.setState({ isAuthenticated: true, sessionAlive: true, profileName: "Ada", isLocked: true });
});

describe("LockScreen", () => {
  it("shows who is locked out, with the field focused", () => {
    installFakeBridge();
    render(<LockScreen />);
    for (const text of [
      "Ada",
      "Session Locked",
      "Enter Password to Continue",
      "Your work is protected and will resume after unlock",
      "All workspaces and sessions remain active",
    ]) {
      expect(screen.getByText(text)).toBeInTheDocument();
    }
    expect(screen.getByLabelText("Master Password")).toHaveFocus();
    expect(screen.getByRole("button", { name: "Unlock Application" })).toBeInTheDocument();
  });

  it("names the user generically when no profile name is known", () => {
    useAppStore.setState({ profileName: null });
    installFakeBridge();
    render(<LockScreen />);
    expect(screen.getByText("User")).toBeInTheDocument();
  });

  it.each([
    ["", undefined, "Please enter your password"],
    ["wrong", () => false, "Incorrect password"],
    ["secret", () => {
      throw "Authentication error: No active profile";
    }, "Failed to verify password"],
  ])("password %j: %s, still locked with the field emptied", async (password, authenticate, message) => {
    const bridge = installFakeBridge(authenticate ? { authenticate } : {});
    render(<LockScreen />);
    const user = userEvent.setup();
    await user.type(screen.getByLabelText("Master Password"), `${password}{Enter}`);
    expect(await screen.findByRole("alert")).toHaveTextContent(message);
    expect(screen.getByLabelText("Master Password")).toHaveValue("");
    expect(screen.getByLabelText("Master Password")).toHaveFocus();
    expect(useAppStore.getState().isLocked).toBe(true);
    if (!authenticate) expect(bridge.commands()).toEqual([]);
  });

  it("unlocks with the right password and leaves the session as it was", async () => {
    const bridge = installFakeBridge({ authenticate: ({ password }) => password === "secret" });
    render(<LockScreen />);
    const user = userEvent.setup();
    await user.type(screen.getByLabelText("Master Password"), "secret");
    await user.click(screen.getByRole("button", { name: "Unlock Application" }));
    expect(bridge.commands()).toEqual([{ cmd: "authenticate", args: { password: "secret" } }]);
    expect(useAppStore.getState()).toMatchObject({ isLocked: false, isAuthenticated: true, profileName: "Ada" });
  });

  it("pulls focus back when something underneath grabs it", () => {
    installFakeBridge();
    const outside = document.createElement("textarea");
    document.body.append(outside);
    render(<LockScreen />);
    outside.focus();
    expect(screen.getByLabelText("Master Password")).toHaveFocus();
    outside.remove();
  });
});
