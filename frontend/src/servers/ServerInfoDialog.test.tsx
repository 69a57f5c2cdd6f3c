import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../store/appStore";
import { installFakeBridge } from "../test/fakeBridge";
import { server } from "./fixtures";
import { ServerInfoDialog } from "./ServerInfoDialog";

const KEY = "-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n-----END OPENSSH PRIVATE KEY-----";

beforeEach(() => {
  useAppStore.setState({ toasts: [], isLocked: false });
  vi.useFakeTimers({ shouldAdvanceTime: true });
});
afterEach(() => {
  vi.useRealTimers();
  delete (navigator as { clipboard?: unknown }).clipboard;
});

function setup() {
  const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
  const clipboard = { writeText: vi.fn(async () => undefined) };
  Object.defineProperty(navigator, "clipboard", { value: clipboard, configurable: true });
  return { user, clipboard };
}

async function unlock(user: ReturnType<typeof userEvent.setup>, password = "master") {
  await user.click(screen.getByRole("button", { name: "Show" }));
  const prompt = screen.getByRole("dialog", { name: "Confirm Master Password" });
  expect(
    within(prompt).getByText("Please enter your master password to view sensitive credentials (password or private key)."),
  ).toBeInTheDocument();
  await user.type(within(prompt).getByLabelText("Master Password"), `${password}{Enter}`);
}

describe("ServerInfoDialog", () => {
  it("shows the details of an FTP server", () => {
    installFakeBridge();
    render(<ServerInfoDialog server={server("f", "files", null, { protocol: "ftp", port: 21, usePassiveMode: false })} onClose={vi.fn()} />);
    const value = (label: string) => screen.getByText(label).nextElementSibling?.textContent;
    expect(value("Protocol")).toBe("FTP (Unencrypted)");
    expect(value("Authentication")).toBe("Password");
    expect(value("Passive Mode")).toBe("Disabled");
    expect(value("Connection String")).toBe("ftp://deploy@f.example.com:21");
  });

  it("reveals the secrets after the master password, copies them and hides them again", async () => {
    let release: (v: unknown) => void = () => {};
    const bridge = installFakeBridge({
      authenticate: ({ password }) => password === "master",
      get_server_credentials: () => new Promise((resolve) => (release = resolve)),
    });
    const { user, clipboard } = setup();
    render(<ServerInfoDialog server={server("s1", "web", null, { authType: "privateKey" })} onClose={vi.fn()} />);
    expect(screen.queryByText("Private Key", { selector: ".info-row dd" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Show" })).toHaveAttribute("title", "Show credentials (requires master password)");

    await unlock(user);
    expect(await screen.findByText("Loading...")).toBeInTheDocument();
    expect(bridge.calls.at(-1)).toEqual({ cmd: "get_server_credentials", args: { serverId: "s1" } });
    await act(async () => release({ password: "pw-1", privateKey: KEY }));

    expect(screen.getByText("pw-1")).toBeInTheDocument();
    expect(screen.getByText(/abc/)).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Copy password" }));
    expect(clipboard.writeText).toHaveBeenCalledWith("pw-1");
    expect(await screen.findByRole("button", { name: "Copied!" })).toBeInTheDocument();
    // Only the button used changes.
    expect(screen.getByRole("button", { name: "Copy private key" })).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTime(2000));
    expect(screen.queryByRole("button", { name: "Copied!" })).not.toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Hide" }));
    expect(screen.getByRole("button", { name: "Show" })).toBeInTheDocument();
    expect(screen.queryByText("pw-1")).not.toBeInTheDocument();
  });

  it("forgets revealed secrets, and one still on its way, when the app locks", async () => {
    let release: (v: unknown) => void = () => {};
    installFakeBridge({
      authenticate: () => true,
      get_server_credentials: () => new Promise((resolve) => (release = resolve)),
    });
    const { user } = setup();
    render(<ServerInfoDialog server={server("s1", "web")} onClose={vi.fn()} />);
    await unlock(user);
    await act(async () => release({ password: "pw-1" }));
    expect(screen.getByText("pw-1")).toBeInTheDocument();
    act(() => useAppStore.getState().setLocked(true));
    expect(screen.queryByText("pw-1")).not.toBeInTheDocument();
    act(() => useAppStore.getState().setLocked(false));

    await unlock(user);
    expect(await screen.findByText("Loading...")).toBeInTheDocument();
    act(() => useAppStore.getState().setLocked(true));
    await act(async () => release({ password: "pw-2" }));
    expect(screen.queryByText("pw-2")).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Show" })).toBeInTheDocument();
  });

  it("shows nothing without the right password, and the back end's reason when the secrets do not open", async () => {
    const bridge = installFakeBridge({
      authenticate: ({ password }) => password === "master",
      get_server_credentials: () => {
        throw "Encryption error: Failed to decrypt password";
      },
    });
    const { user } = setup();
    render(<ServerInfoDialog server={server("s1", "web")} onClose={vi.fn()} />);
    await unlock(user, "wrong");
    expect(await screen.findByText("Incorrect password")).toBeInTheDocument();
    expect(bridge.names()).toEqual(["authenticate"]);

    await user.type(screen.getByLabelText("Master Password"), "master{Enter}");
    expect(await screen.findByText("Encryption error: Failed to decrypt password")).toBeInTheDocument();
    expect(screen.queryByRole("dialog", { name: "Confirm Master Password" })).not.toBeInTheDocument();
  });
});
