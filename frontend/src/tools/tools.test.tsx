import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PortForward } from "../api/types";
import { installFakeBridge } from "../test/fakeBridge";
import { useAppStore } from "../store/appStore";
import { resetStore, toastTexts } from "../test/workspaceFixtures";
import { ToolsDashboard } from "./ToolsDashboard";

type Handlers = Parameters<typeof installFakeBridge>[0];

const forward = (id: string, extra: Partial<PortForward> = {}): PortForward => ({
  id,
  name: `fw-${id}`,
  type: "local-to-remote",
  localPort: 8080,
  remoteHost: "db.internal",
  remotePort: 5432,
  status: "stopped",
  autoStart: false,
  autoReconnect: true,
  bytesTransferred: 0,
  errorMessage: null,
  createdAt: "2026-01-01T00:00:00Z",
  serverId: "srv",
  ...extra,
});

/** Lets pending answers land and timers up to `ms` fire. */
const settle = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
const click = (name: string | RegExp) => fireEvent.click(screen.getByRole("button", { name }));
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const argsOf = (bridge: ReturnType<typeof installFakeBridge>, cmd: string) =>
  bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

beforeEach(() => {
  vi.useFakeTimers();
  resetStore();
});
afterEach(() => vi.useRealTimers());

async function mountTools(handlers: Handlers, isLocal = false) {
  const bridge = installFakeBridge({
    password_generate: () => ({ password: "pw", strength: "good", entropy: 60 }),
    ...handlers,
  });
  render(<ToolsDashboard sessionId={isLocal ? "" : "ssh-1"} serverId={isLocal ? "local" : "srv"} isLocal={isLocal} />);
  await settle();
  return bridge;
}

describe("the tools frame", () => {
  it.each([
    [false, ["Port Forwarding", "SSH Key Gen", "Password Generator"], "Port Forwarding"],
    [true, ["SSH Key Gen", "Password Generator"], "SSH Key Gen"],
  ])("local=%s offers %j and opens on %s", async (isLocal, pages, first) => {
    await mountTools({ port_forward_list: () => [] }, isLocal);
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual(pages);
    expect(screen.getByRole("tab", { selected: true })).toHaveTextContent(first);
  });
});

describe("port forwarding", () => {
  it("polls the list every 5 s while mounted, with a spinner until the first answer", async () => {
    let answer!: (list: PortForward[]) => void;
    const bridge = installFakeBridge({
      port_forward_list: () => new Promise<PortForward[]>((r) => (answer = r)),
    });
    const { container, unmount } = render(<ToolsDashboard sessionId="ssh-1" serverId="srv" isLocal={false} />);
    expect(container.querySelector(".spinner")).not.toBeNull();
    await act(async () => answer([forward("a", { status: "active" })]));
    expect(container.querySelector(".spinner")).toBeNull();
    expect(screen.getByText("Active Forwards (1)")).toBeInTheDocument();
    bridge.handlers.port_forward_list = () => [];
    await settle(5000);
    expect(screen.getByText("No Port Forwards")).toBeInTheDocument();
    expect(argsOf(bridge, "port_forward_list")).toEqual([{ serverId: "srv" }, { serverId: "srv" }]);
    unmount();
    await settle(15000);
    expect(argsOf(bridge, "port_forward_list")).toHaveLength(2);
  });

  it("shows one lasting notice while polls fail, no toast per poll, gone after a good answer", async () => {
    const bridge = await mountTools({
      port_forward_list: () => {
        throw "session closed";
      },
    });
    await settle(15000);
    expect(screen.getAllByRole("alert")).toHaveLength(1);
    expect(screen.getByRole("alert")).toHaveTextContent("Failed to load port forwards: session closed");
    expect(toastTexts()).toEqual([]);
    bridge.handlers.port_forward_list = () => [forward("a")];
    await settle(5000);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("fw-a")).toBeInTheDocument();
  });

  it.each([
    [{ name: "  " }, "Please enter a profile name"],
    [{ localPort: "0" }, "Local port must be between 1 and 65535"],
    [{ localPort: "70000" }, "Local port must be between 1 and 65535"],
    [{ localPort: "abc" }, "Local port must be between 1 and 65535"],
    [{ remotePort: "65536" }, "Remote port must be between 1 and 65535"],
    [{ remoteHost: " " }, "Please enter a remote host"],
  ])("refuses %j with %s", async (fields, message) => {
    const bridge = await mountTools({ port_forward_list: () => [] });
    click("Add Forward");
    type("Profile Name:", "web");
    const labels: Record<string, string> = {
      name: "Profile Name:",
      localPort: "Local Port:",
      remotePort: "Remote Port:",
      remoteHost: "Remote Host:",
    };
    for (const [key, value] of Object.entries(fields)) type(labels[key], value);
    click("Save");
    await settle();
    expect(toastTexts()).toEqual([`error: ${message}`]);
    expect(bridge.names()).not.toContain("port_forward_create");
  });

  it.each([
    ["Local Port:", "Local port must be between 1 and 65535"],
    ["Remote Port:", "Remote port must be between 1 and 65535"],
  ])("keeps an emptied %s empty while typing and refuses it on save", async (label, message) => {
    const bridge = await mountTools({ port_forward_list: () => [] });
    click("Add Forward");
    type("Profile Name:", "web");
    const field = screen.getByLabelText(label) as HTMLInputElement;
    type(label, "");
    expect(field.value).toBe("");
    type(label, "4");
    expect(field.value).toBe("4");
    type(label, "");
    click("Save");
    await settle();
    expect(field.value).toBe("");
    expect(toastTexts()).toEqual([`error: ${message}`]);
    expect(bridge.names()).not.toContain("port_forward_create");
  });

  it("creates a forward with the form's values, then resets the form and reloads", async () => {
    const bridge = await mountTools({ port_forward_list: () => [], port_forward_create: () => forward("n") });
    click("Add Forward");
    expect(screen.getByRole("button", { name: "Save" })).toBeInTheDocument();
    type("Profile Name:", "db");
    type("Local Port:", "15432");
    type("Remote Host:", "10.0.0.5");
    type("Remote Port:", "5432");
    fireEvent.click(screen.getByLabelText("Auto-start on connection"));
    click("Save");
    await settle();
    expect(argsOf(bridge, "port_forward_create")).toEqual([
      {
        sessionId: "ssh-1",
        serverId: "srv",
        input: {
          name: "db",
          type: "local-to-remote",
          localPort: 15432,
          remoteHost: "10.0.0.5",
          remotePort: 5432,
          autoStart: true,
          autoReconnect: true,
        },
      },
    ]);
    expect(bridge.names()).not.toContain("port_forward_start");
    expect(toastTexts()).toEqual(["success: Port forward created successfully"]);
    expect(argsOf(bridge, "port_forward_list")).toHaveLength(2);
    click("Add Forward");
    expect(screen.getByLabelText("Profile Name:")).toHaveValue("");
    expect(screen.getByLabelText("Local Port:")).toHaveValue(3000);
    expect(screen.getByLabelText("Auto-start on connection")).not.toBeChecked();
  });

  it("saves a dynamic forward without remote checks, and shows the back end's refusal to start it", async () => {
    const bridge = await mountTools({
      port_forward_list: () => [],
      port_forward_create: () => forward("d"),
      port_forward_start: () => {
        throw "Dynamic forwarding is not supported";
      },
    });
    click("Add Forward");
    type("Profile Name:", "socks");
    fireEvent.change(screen.getByLabelText("Forward Type:"), { target: { value: "dynamic" } });
    expect(screen.queryByLabelText("Remote Host:")).toBeNull();
    click("Save");
    await settle();
    expect(argsOf(bridge, "port_forward_create")[0].input).toMatchObject({ type: "dynamic" });
    bridge.handlers.port_forward_list = () => [forward("d", { name: "socks", type: "dynamic" })];
    await settle(5000);
    click("Start");
    await settle();
    expect(toastTexts()).toContain("error: Failed to start port forward: Dynamic forwarding is not supported");
  });

  it("edits a forward in place with update", async () => {
    const bridge = await mountTools({ port_forward_list: () => [forward("a")], port_forward_update: () => null });
    click("Edit");
    expect(screen.getByRole("form", { name: "Edit Port Forward" })).toBeInTheDocument();
    expect(screen.getByLabelText("Remote Host:")).toHaveValue("db.internal");
    type("Local Port:", "9090");
    click("Save Changes");
    await settle();
    expect(argsOf(bridge, "port_forward_update")).toEqual([
      {
        serverId: "srv",
        forwardId: "a",
        input: {
          name: "fw-a",
          type: "local-to-remote",
          localPort: 9090,
          remoteHost: "db.internal",
          remotePort: 5432,
          autoStart: false,
          autoReconnect: true,
        },
      },
    ]);
    expect(toastTexts()).toEqual(["success: Port forward updated successfully"]);
  });

  it("starts, stops and reports failures of each", async () => {
    const list = [forward("a"), forward("b", { status: "active", bytesTransferred: 1536 })];
    const bridge = await mountTools({
      port_forward_list: () => list,
      port_forward_start: () => null,
      port_forward_stop: () => {
        throw "not running";
      },
    });
    const card = (name: string) => within(screen.getByRole("listitem", { name }));
    expect(card("fw-b").getByText(/Transferred:/)).toHaveTextContent("Transferred: 1.5 KB");
    expect(card("fw-a").queryByText(/Transferred:/)).toBeNull();
    fireEvent.click(card("fw-a").getByRole("button", { name: "Start" }));
    await settle();
    fireEvent.click(card("fw-b").getByRole("button", { name: "Stop" }));
    await settle();
    expect(argsOf(bridge, "port_forward_start")).toEqual([{ sessionId: "ssh-1", serverId: "srv", forwardId: "a" }]);
    expect(argsOf(bridge, "port_forward_stop")).toEqual([{ serverId: "srv", forwardId: "b" }]);
    expect(toastTexts()).toEqual([
      "success: Started port forward: fw-a",
      "error: Failed to stop port forward: not running",
    ]);
  });

  it("disables a forward's Start while its start runs, so a second click sends nothing", async () => {
    let finish: (value: null) => void = () => {};
    const bridge = await mountTools({
      port_forward_list: () => [forward("a")],
      port_forward_start: () => new Promise<null>((resolve) => (finish = resolve)),
    });
    const start = screen.getByRole("button", { name: "Start" });
    fireEvent.click(start);
    await settle();
    expect(start).toBeDisabled();
    fireEvent.click(start);
    await settle();
    expect(argsOf(bridge, "port_forward_start")).toHaveLength(1);
    finish(null);
    await settle();
    expect(screen.getByRole("button", { name: "Start" })).toBeEnabled();
    expect(toastTexts()).toEqual(["success: Started port forward: fw-a"]);
  });

  it("shows an errored forward's message", async () => {
    await mountTools({ port_forward_list: () => [forward("a", { status: "error", errorMessage: "bind failed" })] });
    expect(screen.getByText("Error: bind failed")).toBeInTheDocument();
  });

  it("deletes only after confirmation", async () => {
    const bridge = await mountTools({ port_forward_list: () => [forward("a")], port_forward_delete: () => null });
    click("Delete");
    const dialog = screen.getByRole("dialog");
    expect(dialog).toHaveTextContent('Are you sure you want to delete "fw-a"?');
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(bridge.names()).not.toContain("port_forward_delete");
    click("Delete");
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await settle();
    expect(argsOf(bridge, "port_forward_delete")).toEqual([{ serverId: "srv", forwardId: "a" }]);
    expect(toastTexts()).toEqual(["success: Port forward deleted successfully"]);
  });
});

const keys = { privateKey: "PRIVATE", publicKey: "ssh-ed25519 AAAA c", fingerprint: "SHA256:xyz", keyType: "rsa", keySize: 2048, comment: null };

async function openKeyGen(handlers: Handlers) {
  const bridge = await mountTools(handlers, true);
  return bridge;
}

describe("SSH key generator", () => {
  it("keeps the chosen size when the type changes, and sends every option", async () => {
    const bridge = await openKeyGen({ ssh_keygen_generate: () => keys });
    fireEvent.change(screen.getByLabelText("Key Size:"), { target: { value: "2048" } });
    fireEvent.change(screen.getByLabelText("Key Type:"), { target: { value: "ed25519" } });
    expect(screen.queryByLabelText("Key Size:")).toBeNull();
    expect(screen.getByText("ED25519 is faster and more secure than RSA")).toBeInTheDocument();
    type("Comment (optional):", "ada@box");
    click("Generate SSH Key Pair");
    await settle();
    expect(argsOf(bridge, "ssh_keygen_generate")).toEqual([
      { options: { keyType: "ed25519", keySize: 2048, comment: "ada@box", passphrase: "" } },
    ]);
    expect(toastTexts()).toEqual(["success: SSH key pair generated successfully"]);
    expect(screen.getByLabelText("Private Key")).toHaveValue("PRIVATE");
    expect(screen.getByText("SHA256:xyz")).toBeInTheDocument();
  });

  it.each([
    ["abc", "Weak"],
    ["abcdefgh", "Fair"],
    ["abcdefghijkl", "Good"],
    ["abcdefghijklmnop", "Strong"],
  ])("rates the passphrase %s as %s", async (passphrase, label) => {
    await openKeyGen({});
    type("Passphrase (optional):", passphrase);
    expect(screen.getByText(/Strength:/)).toHaveTextContent(`Strength: ${label}`);
  });

  it("refuses differing passphrases and empties the confirmation after success", async () => {
    const bridge = await openKeyGen({ ssh_keygen_generate: () => keys });
    type("Passphrase (optional):", "secret-phrase");
    type("Confirm Passphrase:", "secret-phrasx");
    expect(screen.getByText("Passphrases do not match")).toBeInTheDocument();
    click("Generate SSH Key Pair");
    await settle();
    expect(toastTexts()).toEqual(["error: Passphrases do not match"]);
    expect(bridge.names()).not.toContain("ssh_keygen_generate");
    type("Confirm Passphrase:", "secret-phrase");
    click("Generate SSH Key Pair");
    await settle();
    expect(argsOf(bridge, "ssh_keygen_generate")[0].options).toMatchObject({ passphrase: "secret-phrase" });
    expect(screen.getByLabelText("Confirm Passphrase:")).toHaveValue("");
  });

  it.each([
    ["Failed to execute ssh-keygen: No such file or directory", "ssh-keygen not found. Please install OpenSSH tools."],
    [
      "ssh-keygen failed: unknown key type dsa",
      "Failed to generate SSH key: ssh-keygen failed: unknown key type dsa",
    ],
    ["Failed to read private key: gone", "Failed to generate SSH key: Failed to read private key: gone"],
  ])("reports %s", async (error, shown) => {
    await openKeyGen({
      ssh_keygen_generate: () => {
        throw error;
      },
    });
    click("Generate SSH Key Pair");
    await settle();
    expect(toastTexts()).toEqual([`error: ${shown}`]);
  });

  it.each([
    ["rsa", "Private", "id_rsa", "", "PRIVATE"],
    ["rsa", "Public", "id_rsa.pub", "pub", "ssh-ed25519 AAAA c"],
    ["ed25519", "Private", "id_rsa", "", "PRIVATE"],
    ["ed25519", "Public", "id_rsa.pub", "pub", "ssh-ed25519 AAAA c"],
    ["ecdsa", "Public", "id_rsa.pub", "pub", "ssh-ed25519 AAAA c"],
    ["dsa", "Private", "id_rsa", "", "PRIVATE"],
  ])("offers a %s pair's %s key as %s, whatever its type, and saves it where the user picks", async (keyType, half, name, ext, text) => {
    const bridge = await openKeyGen({
      ssh_keygen_generate: () => ({ ...keys, keyType }),
      "plugin:dialog|save": () => `/home/ada/.ssh/${name}`,
      "plugin:fs|write_text_file": () => null,
    });
    click("Generate SSH Key Pair");
    await settle();
    const block = screen.getByLabelText(`${half} Key`).closest(".key-block") as HTMLElement;
    fireEvent.click(within(block).getByRole("button", { name: "Download" }));
    await settle();
    expect(argsOf(bridge, "plugin:dialog|save")).toEqual([
      { options: { defaultPath: name, filters: [{ name: "SSH Key", extensions: [ext] }] } },
    ]);
    expect(argsOf(bridge, "plugin:fs|write_text_file")).toEqual([{ path: `/home/ada/.ssh/${name}`, contents: text }]);
    expect(toastTexts()).toContain(`success: ${half} key saved successfully`);
  });

  it("writes nothing when the picker is cancelled, and reports a failed write", async () => {
    const bridge = await openKeyGen({ ssh_keygen_generate: () => keys, "plugin:dialog|save": () => null });
    click("Generate SSH Key Pair");
    await settle();
    fireEvent.click(screen.getAllByRole("button", { name: "Download" })[0]);
    await settle();
    expect(bridge.names()).not.toContain("plugin:fs|write_text_file");
    bridge.handlers["plugin:dialog|save"] = () => "/root/x";
    bridge.handlers["plugin:fs|write_text_file"] = () => {
      throw "forbidden path";
    };
    fireEvent.click(screen.getAllByRole("button", { name: "Download" })[0]);
    await settle();
    expect(toastTexts()).toEqual(["success: SSH key pair generated successfully", "error: Failed to save file"]);
  });

  it("copies a key and marks it for two seconds", async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await openKeyGen({ ssh_keygen_generate: () => keys });
    click("Generate SSH Key Pair");
    await settle();
    fireEvent.click(screen.getAllByRole("button", { name: "Copy" })[1]);
    await settle();
    expect(writeText).toHaveBeenCalledWith("ssh-ed25519 AAAA c");
    expect(toastTexts()).toContain("success: Public key copied to clipboard");
    expect(screen.getByRole("button", { name: "Copied!" })).toBeInTheDocument();
    await settle(2000);
    expect(screen.queryByRole("button", { name: "Copied!" })).toBeNull();
  });
});

describe("password generator", () => {
  const defaults = {
    length: 20,
    uppercase: true,
    lowercase: true,
    numbers: true,
    symbols: true,
    easyToRead: false,
    easyToSay: false,
    allCharacters: false,
    excludeChars: "",
    minUppercase: 1,
    minLowercase: 1,
    minNumbers: 1,
    minSymbols: 1,
  };

  async function openPasswords(handlers: Handlers = {}) {
    let n = 0;
    const bridge = await mountTools(
      { password_generate: () => ({ password: `pw-${++n}`, strength: "very-strong", entropy: 120 }), ...handlers },
      true,
    );
    fireEvent.click(screen.getByRole("tab", { name: "Password Generator" }));
    await settle();
    return bridge;
  }

  it("generates on opening with the default options and shows the strength", async () => {
    const bridge = await openPasswords();
    expect(argsOf(bridge, "password_generate")).toEqual([{ options: defaults }]);
    expect(screen.getByLabelText("Password")).toHaveValue("pw-1");
    expect(screen.getByText(/Password Strength:/)).toHaveTextContent("Password Strength: very strong");
    click("Hide");
    expect(screen.getByLabelText("Password")).toHaveAttribute("type", "password");
  });

  it("regenerates half a second after the last length or type change, and not for other options", async () => {
    const bridge = await openPasswords();
    fireEvent.change(screen.getByLabelText(/^Length:/), { target: { value: "30" } });
    await settle(300);
    fireEvent.change(screen.getByLabelText(/^Length:/), { target: { value: "32" } });
    await settle(499);
    expect(argsOf(bridge, "password_generate")).toHaveLength(1);
    await settle(1);
    expect(argsOf(bridge, "password_generate")[1].options).toMatchObject({ length: 32 });
    fireEvent.click(screen.getByLabelText("Easy to Read (avoid ambiguous characters)"));
    type("Exclude Characters:", "0O");
    type("Min Numbers:", "x");
    await settle(2000);
    expect(argsOf(bridge, "password_generate")).toHaveLength(2);
    click("Regenerate");
    await settle();
    expect(argsOf(bridge, "password_generate")[2].options).toMatchObject({
      length: 32,
      easyToRead: true,
      excludeChars: "0O",
      minNumbers: 0,
    });
  });

  it("keeps an emptied minimum empty and sends it as 0", async () => {
    const bridge = await openPasswords();
    const field = screen.getByLabelText("Min Symbols:") as HTMLInputElement;
    type("Min Symbols:", "");
    expect(field.value).toBe("");
    click("Regenerate");
    await settle();
    expect(argsOf(bridge, "password_generate")[1].options).toMatchObject({ minSymbols: 0 });
    type("Min Symbols:", "3");
    expect(field.value).toBe("3");
  });

  it.each([
    ["minimums within the length", 41, { "Min Uppercase:": "5" }, [], "Length: 41"],
    ["minimums above the length", 41, { "Min Uppercase:": "40" }, [], "Length: 43 (41 raised to fit the minimums)"],
    [
      "a switched-off class's minimum ignored",
      41,
      { "Min Uppercase:": "40" },
      ["Symbols (!@#$%^&*)"],
      "Length: 42 (41 raised to fit the minimums)",
    ],
  ])("shows the length that will be generated: %s", async (_, length, mins, off, shown) => {
    await openPasswords();
    fireEvent.change(screen.getByLabelText(/^Length:/), { target: { value: String(length) } });
    for (const [label, value] of Object.entries(mins)) type(label, value);
    for (const label of off) fireEvent.click(screen.getByLabelText(label));
    expect(screen.getByText(/^Length:/).textContent).toBe(shown);
  });

  it("refuses to generate without any character type", async () => {
    const bridge = await openPasswords();
    for (const label of ["Uppercase Letters (A-Z)", "Lowercase Letters (a-z)", "Numbers (0-9)", "Symbols (!@#$%^&*)"]) {
      fireEvent.click(screen.getByLabelText(label));
    }
    await settle(500);
    click("Regenerate");
    await settle();
    expect(argsOf(bridge, "password_generate")).toHaveLength(1);
    // Once on the last switch and once on the button: one toast, counted twice.
    expect(toastTexts()).toEqual(["error: Please select at least one character type"]);
    expect(useAppStore.getState().toasts[0].count).toBe(2);
  });

  it("keeps the newest five passwords, newest first", async () => {
    await openPasswords();
    for (let i = 0; i < 5; i++) {
      click("Regenerate");
      await settle();
    }
    const history = within(screen.getByRole("region", { name: "Password History" }));
    expect(history.getAllByRole("listitem").map((li) => li.querySelector("code")?.textContent)).toEqual([
      "pw-6",
      "pw-5",
      "pw-4",
      "pw-3",
      "pw-2",
    ]);
  });

  it("reports a failed generation", async () => {
    await openPasswords({
      password_generate: () => {
        throw "length out of range";
      },
    });
    expect(toastTexts()).toEqual(["error: Failed to generate password: length out of range"]);
  });
});
