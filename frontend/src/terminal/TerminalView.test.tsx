import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useShortcut } from "../components/keymap";
import { useAppStore } from "../store/appStore";
import type { Workspace } from "../store/types";
import { installFakeBridge } from "../test/fakeBridge";
import { BLINK_QUIET_MS } from "../components/quietBlink";
import { FakeFitAddon, FakeSearchAddon, FakeTerminal, FakeWebglAddon, FakeWebLinksAddon, resetFakes } from "./fakeXterm";
import { TerminalView, type TerminalViewProps } from "./TerminalView";
import { terminalThemes } from "./terminalThemes";

vi.mock("@xterm/xterm", async () => ({ Terminal: (await import("./fakeXterm")).FakeTerminal }));
vi.mock("@xterm/addon-fit", async () => ({ FitAddon: (await import("./fakeXterm")).FakeFitAddon }));
vi.mock("@xterm/addon-search", async () => ({ SearchAddon: (await import("./fakeXterm")).FakeSearchAddon }));
vi.mock("@xterm/addon-web-links", async () => ({ WebLinksAddon: (await import("./fakeXterm")).FakeWebLinksAddon }));
vi.mock("@xterm/addon-webgl", async () => ({ WebglAddon: (await import("./fakeXterm")).FakeWebglAddon }));

class FakeResizeObserver {
  static instances: FakeResizeObserver[] = [];
  disconnected = false;
  constructor(private callback: ResizeObserverCallback) {
    FakeResizeObserver.instances.push(this);
  }
  observe() {}
  unobserve() {}
  disconnect() {
    this.disconnected = true;
  }
  trigger() {
    this.callback([], this as unknown as ResizeObserver);
  }
}

/** The box of the element the emulator is opened in; 0 × 0 is a hidden tab. */
let box = { width: 800, height: 400 };

const workspace = (sessionId = "s1"): Workspace => ({
  id: "w1",
  serverId: "srv-1",
  serverName: "prod-db",
  tabs: [
    { id: "t0", sessionId: "other", title: "files", type: "filemanager" },
    { id: "t1", sessionId, title: "prod-db", type: "terminal" },
  ],
  activeTabId: "t1",
  splitMode: "none",
});

const term = () => FakeTerminal.instances.at(-1)!;
const logs = () => useAppStore.getState().logs.map((l) => `${l.level}: ${l.message}`);
const wait = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
const container = () => document.querySelector<HTMLElement>(".terminal-container")!;

function bridge(handlers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  return installFakeBridge({
    ssh_send_input: () => null,
    local_shell_input: () => null,
    ssh_resize_terminal: () => null,
    local_shell_resize: () => null,
    open_url: () => null,
    ssh_disconnect: () => null,
    ...handlers,
  });
}

async function mount(props: Partial<TerminalViewProps> = {}) {
  const view = render(<TerminalView sessionId="s1" workspaceId="w1" {...props} />);
  await wait();
  return view;
}

/** The tab as the workspace renders it: bound to whatever session the store holds. */
function StoreTab() {
  const sessionId = useAppStore((s) => s.workspaces[0].tabs[1].sessionId);
  return <TerminalView sessionId={sessionId} workspaceId="w1" />;
}

const keyDown = (key: string, init: KeyboardEventInit = {}) =>
  act(() => {
    window.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));
  });

beforeEach(() => {
  vi.useFakeTimers();
  resetFakes();
  FakeResizeObserver.instances = [];
  vi.stubGlobal("ResizeObserver", FakeResizeObserver);
  box = { width: 800, height: 400 };
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const { width, height } = this.classList.contains("terminal-host") ? box : { width: 0, height: 0 };
    return { width, height, x: 0, y: 0, top: 0, left: 0, right: width, bottom: height, toJSON: () => ({}) };
  });
  useAppStore.setState({
    theme: "dark",
    logs: [],
    workspaces: [workspace()],
    activeWorkspaceId: "w1",
    activeApp: "zazaduzi7",
    isAuthenticated: true,
    isLocked: false,
  });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("terminal emulator", () => {
  it("opens inside the container marked with its session, in the theme's scheme", async () => {
    bridge();
    await mount();
    const t = term();
    expect(container()).toHaveAttribute("data-session-id", "s1");
    expect(container().contains(t.element!)).toBe(true);
    expect(t.options).toMatchObject({ fontSize: 14, cursorBlink: true, convertEol: true, allowProposedApi: true });
    expect(t.options.theme).toEqual(terminalThemes.dark);
    expect(container().style.background).toBe("rgb(30, 30, 30)");
  });

  it.each([
    ["a key typed", () => term().type("x")],
    ["output", (b: ReturnType<typeof bridge>) => b.emit("ssh-output-s1", [0x24, 0x20])],
    ["the focus", () => container().querySelector(".xterm")!.dispatchEvent(new FocusEvent("focusin", { bubbles: true }))],
  ])("the cursor stops blinking after a quiet while and blinks again on %s", async (_, wake) => {
    const b = bridge();
    await mount();
    await wait(BLINK_QUIET_MS - 100);
    // Output meanwhile starts the quiet while anew.
    act(() => b.emit("ssh-output-s1", [0x61]));
    await wait(BLINK_QUIET_MS - 100);
    expect(term().options.cursorBlink).toBe(true);
    await wait(200);
    expect(term().options.cursorBlink).toBe(false);
    act(() => wake(b));
    expect(term().options.cursorBlink).toBe(true);
    await wait(BLINK_QUIET_MS);
    expect(term().options.cursorBlink).toBe(false);
  });

  it("a theme switch recolours the surface and keeps the ANSI palette it opened with", async () => {
    bridge();
    await mount();
    act(() => useAppStore.setState({ theme: "light" }));
    const { background, foreground, cursor, cursorAccent, selectionBackground } = terminalThemes.light;
    expect(term().options.theme).toEqual({ ...terminalThemes.dark, background, foreground, cursor, cursorAccent, selectionBackground });
    expect(container().style.background).toBe("rgb(255, 255, 255)");
    act(() => useAppStore.setState({ theme: "dark" }));
    expect(term().options.theme).toEqual(terminalThemes.dark);
  });

  it("leaves the page's shortcuts to the page and the rest to the shell", async () => {
    bridge();
    // What the main view registers around a terminal: the workspace switch and the server search.
    function Page(props: Partial<TerminalViewProps>) {
      useShortcut("nextWorkspace", () => undefined);
      useShortcut("serverSearch", () => undefined);
      useShortcut("zoomIn", () => undefined);
      useShortcut("lock", () => undefined);
      return <TerminalView sessionId="s1" workspaceId="w1" {...props} />;
    }
    const view = render(<Page />);
    await wait();
    const handler = term().keyHandler!;
    const key = (key: string, init: KeyboardEventInit = {}) => handler(new KeyboardEvent("keydown", { key, ...init }));
    expect(key("Tab", { ctrlKey: true })).toBe(false);
    expect(key("Tab", { metaKey: true })).toBe(false);
    expect(key("Tab")).toBe(true);
    expect(key("c", { ctrlKey: true })).toBe(true);
    expect(key("f", { ctrlKey: true })).toBe(false);
    expect(key("k", { ctrlKey: true })).toBe(false);
    expect(key("=", { ctrlKey: true })).toBe(false);
    // Ctrl+L locks, also from a terminal.
    expect(key("l", { ctrlKey: true })).toBe(false);
    view.rerender(<Page isActive={false} />);
    expect(key("f", { ctrlKey: true })).toBe(true);
  });
});

describe("input and output", () => {
  it.each([
    { kind: "SSH", isLocal: false, cmd: "ssh_send_input", data: [0x6c, 0x73, 0x20, 0xc3, 0xa9, 0x0d] },
    { kind: "local", isLocal: true, cmd: "local_shell_input", data: "ls é\r" },
  ])("$kind: each typed chunk is sent at once, in order", async ({ isLocal, cmd, data }) => {
    const b = bridge();
    await mount({ isLocal });
    act(() => {
      term().type("ls é");
      term().type("\r");
    });
    await wait();
    const sent = b.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    expect(sent).toHaveLength(2);
    expect(sent.every((a) => a.sessionId === "s1")).toBe(true);
    const joined = isLocal ? sent.map((a) => a.data).join("") : sent.flatMap((a) => a.data as number[]);
    expect(joined).toEqual(data);
  });

  it.each([
    { kind: "SSH", isLocal: false, cmd: "ssh_send_input", text: (d: unknown) => new TextDecoder().decode(Uint8Array.from(d as number[])) },
    { kind: "local", isLocal: true, cmd: "local_shell_input", text: (d: unknown) => d as string },
  ])("$kind: text typed while a send is under way waits for it, then goes in one call", async ({ isLocal, cmd, text }) => {
    // Each call is a task of its own in the back end: two in flight could swap.
    const releases: (() => void)[] = [];
    const b = bridge({ [cmd]: () => new Promise<null>((resolve) => releases.push(() => resolve(null))) });
    await mount({ isLocal });
    act(() => term().type("s"));
    act(() => term().type("p"));
    act(() => term().type("l"));
    await wait();
    const sent = () => b.calls.filter((c) => c.cmd === cmd).map((c) => text(c.args.data));
    expect(sent()).toEqual(["s"]);
    await act(async () => releases.shift()!());
    await wait();
    expect(sent()).toEqual(["s", "pl"]);
    act(() => term().type("it"));
    await act(async () => releases.shift()!());
    await wait();
    expect(sent()).toEqual(["s", "pl", "it"]);
  });

  it("a failed send is not reported", async () => {
    const b = bridge({ ssh_send_input: () => { throw "Session not found"; } });
    await mount();
    act(() => term().type("x"));
    await wait();
    expect(b.names()).toContain("ssh_send_input");
    expect(logs()).toEqual([]);
  });

  it("SSH output is decoded as one stream: a character cut between two events arrives whole", async () => {
    const b = bridge();
    await mount();
    act(() => {
      b.emit("ssh-output-s1", [0x70, 0x72, 0x69, 0x63, 0x65, 0x3a, 0x20, 0xe2, 0x82]);
      b.emit("ssh-output-s1", [0xac, 0x35]);
      b.emit("local-shell-output-s1", "not mine");
    });
    expect(term().text).toBe("price: €5");
  });

  it.each([
    ["invalid bytes", [[0x61, 0xff, 0x62, 0xed, 0xa0, 0x80]], "a\uFFFDb\uFFFD\uFFFD\uFFFD"],
    ["a character left unfinished when the session ends", [[0x24, 0x20, 0xf0, 0x9f], [0x98]], "$ \uFFFD"],
  ])("SSH output with %s shows replacement characters as a text decoder would", async (_, blocks, text) => {
    const b = bridge();
    await mount();
    act(() => {
      for (const block of blocks) b.emit("ssh-output-s1", block);
    });
    act(() => b.emit("ssh-status-s1", "disconnected"));
    expect(term().text).toBe(`${text}\r\n\x1b[31m[DISCONNECTED]\x1b[0m\r\n`);
  });

  it("a valid SSH block reaches the emulator as it came, without a copy", async () => {
    const b = bridge();
    await mount();
    // of this realm's Uint8Array, as the bridge's blocks are (the test's TextEncoder makes another's)
    const block = Uint8Array.from(new TextEncoder().encode("total 0\r\né€😀\r\n"));
    const done = vi.fn();
    act(() => b.emit("ssh-output-s1", block, done));
    expect(term().writes).toEqual([block]);
    expect(term().writes[0]).toBe(block);
    expect(done).toHaveBeenCalledTimes(1);
  });

  it("an SSH block that grows past what the emulator parses at once keeps a character at the cut whole", async () => {
    const b = bridge();
    await mount();
    // 3 + 3 × 43689 bytes once repaired: U+1000 (e1 80 80) starts two bytes before the emulator's cut
    const block = Uint8Array.from([0x78, 0x78, 0x78, ...new Array(43689).fill(0xff), 0xe1, 0x80, 0x80, 0x61]);
    const done = vi.fn();
    act(() => b.emit("ssh-output-s1", block, done));
    expect(term().text).toBe(`xxx${"\uFFFD".repeat(43689)}\u1000a`);
    expect(done).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["SSH", false, "ssh-output-s1", Uint8Array.of(0x61, 0xe2, 0x82)],
    ["SSH, only part of a character", false, "ssh-output-s1", Uint8Array.of(0xe2)],
    ["local", true, "local-shell-output-s1", "ab"],
  ])("%s output is acknowledged once the emulator has taken it", async (_, isLocal, event, payload) => {
    const b = bridge();
    await mount({ isLocal });
    const done = vi.fn();
    act(() => b.emit(event, payload, done));
    expect(done).toHaveBeenCalledTimes(1);
  });

  it("local output is written unchanged and SSH events are not listened to", async () => {
    const b = bridge();
    await mount({ isLocal: true });
    act(() => {
      b.emit("local-shell-output-s1", "\x1b[1mbold\x1b[0m €\r\n");
      b.emit("ssh-output-s1", [0x78]);
      b.emit("ssh-status-s1", "disconnected");
    });
    expect(term().text).toBe("\x1b[1mbold\x1b[0m €\r\n");
    expect(screen.queryByText("Connection Lost")).toBeNull();
  });
});

describe("sizes", () => {
  it.each([
    { kind: "SSH", isLocal: false, cmd: "ssh_resize_terminal" },
    { kind: "local", isLocal: true, cmd: "local_shell_resize" },
  ])("$kind: fits and reports the grid 50 ms after opening, then focuses", async ({ isLocal, cmd }) => {
    const b = bridge();
    await mount({ isLocal });
    await wait(49);
    expect(b.names()).not.toContain(cmd);
    await wait(1);
    expect(b.calls.filter((c) => c.cmd === cmd).map((c) => c.args)).toEqual([{ sessionId: "s1", cols: 120, rows: 40 }]);
    expect(term().focusCount).toBeGreaterThan(0);
  });

  it("a tab mounted hidden reports no size until it is shown, then fits, redraws and takes the focus", async () => {
    const b = bridge();
    box = { width: 0, height: 0 };
    const view = await mount({ isActive: false });
    await wait(1000);
    act(() => FakeResizeObserver.instances[0].trigger());
    await wait(1000);
    expect(b.names()).not.toContain("ssh_resize_terminal");
    expect(term().focusCount).toBe(0);

    box = { width: 800, height: 400 };
    view.rerender(<TerminalView sessionId="s1" workspaceId="w1" isActive />);
    await wait(50);
    expect(b.calls.filter((c) => c.cmd === "ssh_resize_terminal").map((c) => c.args)).toEqual([
      { sessionId: "s1", cols: 120, rows: 40 },
    ]);
    expect(term().refreshed).toEqual([[0, 39]]);
    expect(term().scrolledToBottom).toBe(1);
    expect(term().focusCount).toBe(1);
  });

  it("becoming active keeps trying while the tab has no box yet", async () => {
    bridge();
    box = { width: 0, height: 0 };
    const view = await mount({ isActive: false });
    view.rerender(<TerminalView sessionId="s1" workspaceId="w1" isActive />);
    await wait(50 + 100);
    expect(term().refreshed).toEqual([]);
    box = { width: 800, height: 400 };
    await wait(150);
    expect(term().refreshed).toHaveLength(1);
    await wait(1000);
    expect(term().refreshed).toHaveLength(1);
  });

  it("draws with WebGL only while shown: a hidden tab releases it and keeps its output, shown again it repaints", async () => {
    const b = bridge();
    const view = await mount({ isActive: false });
    const show = (isActive: boolean) => view.rerender(<TerminalView sessionId="s1" workspaceId="w1" isActive={isActive} />);
    const webgl = () => FakeWebglAddon.instances;
    const held = () => webgl().filter((a) => !a.disposed);
    expect(webgl()).toEqual([]);

    show(true);
    await wait(50);
    expect(held()).toHaveLength(1);
    expect(held()[0].term).toBe(term());
    expect(term().refreshed).toEqual([[0, 39]]);

    show(false);
    expect(held()).toEqual([]);
    act(() => b.emit("ssh-output-s1", [0x6f, 0x6b]));
    expect(term().text).toBe("ok");

    show(true);
    await wait(50);
    expect(webgl()).toHaveLength(2);
    expect(held()).toEqual([webgl()[1]]);
    expect(term().refreshed).toEqual([
      [0, 39],
      [0, 39],
    ]);

    // A lost context gives the tab back to the DOM renderer until it is shown again.
    act(() => webgl()[1].loseContext());
    expect(held()).toEqual([]);
    show(false);
    show(true);
    expect(held()).toEqual([webgl()[2]]);
    view.unmount();
    expect(held()).toEqual([]);
    expect(term().disposed).toBe(true);
  });

  it("container changes are debounced by 100 ms; window resizes are reported at once", async () => {
    const b = bridge();
    await mount();
    await wait(200);
    const resizes = () => b.calls.filter((c) => c.cmd === "ssh_resize_terminal").map((c) => c.args);
    expect(resizes()).toHaveLength(1);

    FakeFitAddon.proposed = { cols: 100, rows: 30 };
    const observer = FakeResizeObserver.instances[0];
    for (let i = 0; i < 3; i++) {
      act(() => observer.trigger());
      await wait(60);
    }
    expect(resizes()).toHaveLength(1);
    await wait(40);
    expect(resizes().at(-1)).toEqual({ sessionId: "s1", cols: 100, rows: 30 });
    expect(resizes()).toHaveLength(2);

    FakeFitAddon.proposed = { cols: 90, rows: 20 };
    act(() => {
      window.dispatchEvent(new Event("resize"));
    });
    await wait();
    expect(resizes().at(-1)).toEqual({ sessionId: "s1", cols: 90, rows: 20 });

    box = { width: 0, height: 0 };
    FakeFitAddon.proposed = { cols: 2, rows: 1 };
    act(() => {
      window.dispatchEvent(new Event("resize"));
    });
    await wait(200);
    expect(resizes()).toHaveLength(3);
  });
});

describe("lost SSH session", () => {
  async function disconnect(b: ReturnType<typeof bridge>) {
    act(() => b.emit("ssh-status-s1", "disconnected"));
    await wait();
  }

  it("writes the red notice, dims the terminal and offers to reconnect; search is gone", async () => {
    const b = bridge();
    useAppStore.setState({ workspaces: [workspace()] });
    render(<StoreTab />);
    await wait();
    act(() => b.emit("ssh-output-s1", [0x24, 0x20]));
    await disconnect(b);
    expect(term().text).toBe("$ \r\n\x1b[31m[DISCONNECTED]\x1b[0m\r\n");
    expect(screen.getByText("Connection Lost")).toBeInTheDocument();
    expect(screen.getByText("The SSH session has been disconnected. The terminal is no longer active.")).toBeInTheDocument();
    expect(screen.getByText("Or close this tab and open a new terminal")).toBeInTheDocument();
    expect(container().style.opacity).toBe("0.4");
    expect(screen.queryByRole("button", { name: "Search in terminal (Ctrl+F)" })).toBeNull();
    await keyDown("f", { ctrlKey: true });
    expect(screen.queryByPlaceholderText("Search terminal output...")).toBeNull();
  });

  // A status event can be missed (the session ended before the page listened); the
  // back end's own failure texts then tell the view the session is gone.
  it.each([
    ["a send", "ssh_send_input", "SSH error: Failed to send data: 1 bytes could not be sent: the connection was lost", true],
    ["a send", "ssh_send_input", "SSH error: Failed to send data: 1 bytes could not be sent: the connection is closed", true],
    ["a resize", "ssh_resize_terminal", "SSH error: Failed to send resize request: the server stopped answering", true],
    ["a resize", "ssh_resize_terminal", "SSH error: Failed to send resize request: the connection was idle too long", true],
    ["a send", "ssh_send_input", "SSH error: Failed to send data: the server offers no shell", false],
    ["a send", "ssh_send_input", "Not found: Session not found: s1", false],
  ])("%s (%s) failing with %j shows the lost connection: %s", async (_, cmd, error, lost) => {
    const b = bridge({ [cmd]: () => { throw error; } });
    await mount();
    await wait(100);
    act(() => term().type("x"));
    await wait();
    expect(b.names()).toContain(cmd);
    expect(screen.queryByText("Connection Lost") !== null).toBe(lost);
    expect(container().style.opacity).toBe(lost ? "0.4" : "1");
    // The status event that may still come does not write the notice twice.
    await disconnect(b);
    expect(term().text.split("[DISCONNECTED]")).toHaveLength(2);
  });

  it("a failure of the old session that arrives after a reconnect leaves the new one alone", async () => {
    let failOld: (e: string) => void = () => undefined;
    const b = bridge({
      ssh_connect: () => "s2",
      ssh_send_input: ({ sessionId }) => (sessionId === "s1" ? new Promise((_, reject) => (failOld = reject)) : null),
    });
    render(<StoreTab />);
    await wait();
    act(() => term().type("x"));
    await disconnect(b);
    fireEvent.click(screen.getByRole("button", { name: "Reconnect" }));
    await wait();
    expect(container()).toHaveAttribute("data-session-id", "s2");
    await act(async () => failOld("SSH error: Failed to send data: 1 bytes could not be sent: the connection was lost"));
    await wait();
    expect(screen.queryByText("Connection Lost")).toBeNull();
  });

  it("a local shell's failed input shows no lost connection", async () => {
    bridge({ local_shell_input: () => { throw "the connection was lost"; } });
    await mount({ isLocal: true });
    act(() => term().type("x"));
    await wait();
    expect(screen.queryByText("Connection Lost")).toBeNull();
  });

  it("reconnecting binds the tab to the new session in a fresh emulator that shows the notice", async () => {
    let answer: (id: string) => void = () => undefined;
    const b = bridge({ ssh_connect: () => new Promise<string>((resolve) => (answer = resolve)) });
    render(<StoreTab />);
    await wait();
    await disconnect(b);
    const old = term();

    fireEvent.click(screen.getByRole("button", { name: "Reconnect" }));
    await wait();
    expect(screen.getByRole("button", { name: "Reconnecting..." })).toBeDisabled();
    expect(screen.queryByText("Or close this tab and open a new terminal")).toBeNull();
    expect(b.calls.find((c) => c.cmd === "ssh_connect")?.args).toEqual({ serverId: "srv-1" });

    answer("s2");
    await wait();
    const tabs = useAppStore.getState().workspaces[0].tabs;
    expect(tabs.map((t) => t.sessionId)).toEqual(["other", "s2"]);
    expect(logs()).toEqual(["info: Reconnecting terminal to prod-db...", "success: Reconnected to prod-db"]);
    expect(screen.queryByText("Connection Lost")).toBeNull();
    expect(container()).toHaveAttribute("data-session-id", "s2");
    expect(container().style.opacity).toBe("1");

    expect(old.disposed).toBe(true);
    const fresh = term();
    expect(fresh).not.toBe(old);
    expect(fresh.text).toBe(
      "\r\n\x1b[32m[RECONNECTED]\x1b[0m Session restored\r\n\x1b[33m[NOTE]\x1b[0m Previous session history was lost\r\n\r\n",
    );
    const oldWrites = old.written.length;
    act(() => {
      b.emit("ssh-output-s1", [0x61]);
      b.emit("ssh-output-s2", [0x62]);
      fresh.type("x");
    });
    await wait();
    expect(fresh.text.endsWith("b")).toBe(true);
    expect(old.written).toHaveLength(oldWrites);
    expect(b.calls.filter((c) => c.cmd === "ssh_send_input").map((c) => c.args.sessionId)).toEqual(["s2"]);
  });

  it.each([
    ["Authentication failed (publickey)", "Reconnection failed: Authentication error"],
    ["Connection timeout", "Reconnection failed: Connection timeout"],
    ["connect: Connection refused", "Reconnection failed: Connection refused"],
    ["No route to host", "Reconnection failed: No route to host"],
  ])("a failure (%j) is logged as %j and the overlay stays", async (error, text) => {
    const b = bridge({ ssh_connect: () => { throw error; } });
    render(<StoreTab />);
    await wait();
    await disconnect(b);
    fireEvent.click(screen.getByRole("button", { name: "Reconnect" }));
    await wait();
    expect(logs()).toEqual(["info: Reconnecting terminal to prod-db...", `error: ${text}`]);
    expect(screen.getByRole("button", { name: "Reconnect" })).toBeEnabled();
    expect(useAppStore.getState().workspaces[0].tabs[1].sessionId).toBe("s1");
  });

  it("a session answered after its tab was closed is ended, not bound", async () => {
    let answer: (id: string) => void = () => undefined;
    const b = bridge({ ssh_connect: () => new Promise<string>((resolve) => (answer = resolve)) });
    render(<TerminalView sessionId="s1" workspaceId="w1" />);
    await wait();
    await disconnect(b);
    fireEvent.click(screen.getByRole("button", { name: "Reconnect" }));
    await wait();
    act(() => useAppStore.getState().removeTab("w1", "t1"));
    answer("s2");
    await wait();
    expect(b.calls.at(-1)).toEqual({ cmd: "ssh_disconnect", args: { sessionId: "s2" } });
    expect(useAppStore.getState().workspaces[0].tabs.map((t) => t.sessionId)).toEqual(["other"]);
  });
});

describe("search", () => {
  it("Ctrl+F opens the bar; typing, Enter and Shift+Enter search; Escape closes and clears", async () => {
    bridge();
    await mount();
    await wait(100);
    await keyDown("f", { ctrlKey: true });
    const field = screen.getByPlaceholderText("Search terminal output...");
    expect(field).toHaveFocus();
    expect(screen.getByText("Type to search")).toBeInTheDocument();

    const search = FakeSearchAddon.instances[0];
    fireEvent.change(field, { target: { value: "err" } });
    expect(search.calls.at(-1)).toMatchObject({
      op: "next",
      term: "err",
      options: { caseSensitive: false, wholeWord: false, regex: false, incremental: true },
    });
    expect(screen.getByText("Press Enter to find next")).toBeInTheDocument();
    act(() => search.announce(1, 3));
    expect(screen.getByText("2 of 3")).toBeInTheDocument();

    search.calls = [];
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.keyDown(field, { key: "Enter", shiftKey: true });
    fireEvent.click(screen.getByRole("button", { name: "Next match (Enter)" }));
    fireEvent.click(screen.getByRole("button", { name: "Previous match (Shift+Enter)" }));
    expect(search.calls.map((c) => `${c.op} ${c.term}`)).toEqual(["next err", "previous err", "next err", "previous err"]);

    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    expect(field).toHaveValue("");
    expect(search.calls.at(-1)?.op).toBe("clear");
    expect(screen.getByText("Type to search")).toBeInTheDocument();
    expect(screen.queryByText("2 of 3")).toBeNull();

    fireEvent.change(field, { target: { value: "x" } });
    const focusBefore = term().focusCount;
    search.calls = [];
    fireEvent.keyDown(field, { key: "Escape" });
    expect(screen.queryByPlaceholderText("Search terminal output...")).toBeNull();
    expect(search.calls).toEqual([{ op: "clear" }]);
    expect(term().focusCount).toBe(focusBefore + 1);

    fireEvent.click(screen.getByRole("button", { name: "Search in terminal (Ctrl+F)" }));
    expect(screen.getByPlaceholderText("Search terminal output...")).toHaveValue("");
    fireEvent.click(screen.getByRole("button", { name: "Close search" }));
    expect(screen.queryByPlaceholderText("Search terminal output...")).toBeNull();
  });

  it("closing takes away the match the search selected, but not a selection made since", async () => {
    bridge();
    await mount();
    const search = FakeSearchAddon.instances[0];
    // As the add-on does: it selects the match it found, then reports its results.
    const found = (column: number, row: number) =>
      act(() => {
        term().select(column, row, 3);
        search.announce(0, 2);
      });
    const open = async (text: string) => {
      await keyDown("f", { ctrlKey: true });
      fireEvent.change(screen.getByPlaceholderText("Search terminal output..."), { target: { value: text } });
    };

    await open("err");
    found(4, 10);
    found(9, 12);
    fireEvent.keyDown(screen.getByPlaceholderText("Search terminal output..."), { key: "Escape" });
    expect(term().hasSelection()).toBe(false);

    await open("err");
    found(4, 10);
    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    expect(term().hasSelection()).toBe(false);

    fireEvent.change(screen.getByPlaceholderText("Search terminal output..."), { target: { value: "err" } });
    found(4, 10);
    act(() => term().select(0, 2, 5));
    fireEvent.click(screen.getByRole("button", { name: "Close search" }));
    expect(term().getSelectionPosition()).toEqual({ start: { x: 0, y: 2 }, end: { x: 5, y: 2 } });
  });

  it.each([
    ["the tab is not active", {}, false],
    ["another app is shown", { activeApp: "vaultq7" as const }, true],
    ["the screen is locked", { isLocked: true }, true],
  ])("Ctrl+F does nothing while %s", async (_, state, active) => {
    bridge();
    useAppStore.setState(state);
    await mount({ isActive: active });
    await keyDown("f", { ctrlKey: true });
    expect(screen.queryByPlaceholderText("Search terminal output...")).toBeNull();
  });

  it("Ctrl+F leaves an open dialog alone", async () => {
    bridge();
    await mount();
    const dialog = document.body.appendChild(document.createElement("div"));
    dialog.setAttribute("aria-modal", "true");
    await keyDown("f", { ctrlKey: true });
    dialog.remove();
    expect(screen.queryByPlaceholderText("Search terminal output...")).toBeNull();
  });
});

describe("context menu and links", () => {
  let clipboard: { writeText: ReturnType<typeof vi.fn>; readText: ReturnType<typeof vi.fn> };
  beforeEach(() => {
    clipboard = { writeText: vi.fn(async () => undefined), readText: vi.fn(async () => "") };
    Object.defineProperty(navigator, "clipboard", { value: clipboard, configurable: true });
  });
  afterEach(() => {
    delete (navigator as { clipboard?: unknown }).clipboard;
  });

  async function openMenu(selection: string) {
    await mount();
    term().selection = selection;
    fireEvent.contextMenu(container(), { clientX: 120, clientY: 80 });
    return screen.getByRole("menu");
  }
  const items = () => screen.queryAllByRole("menuitem").map((i) => i.textContent);

  it.each([
    { selection: "https://example.com/x?a=1&b=2", items: ["Copy", "Open as URL", "Paste"], url: "https://example.com/x?a=1&b=2" },
    { selection: "www.example.com", items: ["Copy", "Open as URL", "Paste"], url: "https://www.example.com" },
    { selection: "ftp://files.example.com", items: ["Copy", "Paste"], url: null },
    { selection: "", items: ["Paste"], url: null },
  ])("selection $selection offers $items", async ({ selection, items: expected, url }) => {
    const b = bridge();
    const menu = await openMenu(selection);
    expect(menu.style.left).toBe("120px");
    expect(items()).toEqual(expected);
    if (!url) return;
    fireEvent.click(screen.getByRole("menuitem", { name: "Open as URL" }));
    await wait();
    expect(b.calls.find((c) => c.cmd === "open_url")?.args).toEqual({ url });
    expect(logs()).toEqual([`info: Opened URL: ${url}`]);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("copies the selection of the moment of the click and pastes through the emulator", async () => {
    const b = bridge();
    await openMenu("uptime");
    term().selection = "";
    fireEvent.click(screen.getByRole("menuitem", { name: "Copy" }));
    await wait();
    expect(clipboard.writeText).toHaveBeenCalledWith("uptime");

    clipboard.readText.mockResolvedValue("ls\necho é");
    fireEvent.contextMenu(container(), { clientX: 10, clientY: 10 });
    fireEvent.click(screen.getByRole("menuitem", { name: "Paste" }));
    await wait();
    const sent = b.calls.filter((c) => c.cmd === "ssh_send_input").flatMap((c) => c.args.data as number[]);
    expect(new TextDecoder().decode(Uint8Array.from(sent))).toBe("ls\recho é");

    clipboard.readText.mockResolvedValue("");
    fireEvent.contextMenu(container(), { clientX: 10, clientY: 10 });
    fireEvent.click(screen.getByRole("menuitem", { name: "Paste" }));
    await wait();
    expect(logs()).toEqual(["success: Copied to clipboard", "success: Pasted from clipboard"]);
  });

  it("reports failures of the clipboard and the opener", async () => {
    bridge({ open_url: () => { throw "Failed to open URL: no handler"; } });
    clipboard.writeText.mockRejectedValue(new Error("denied"));
    clipboard.readText.mockRejectedValue(new Error("denied"));
    await openMenu("https://example.com");
    for (const item of ["Copy", "Open as URL", "Paste"]) {
      fireEvent.contextMenu(container(), { clientX: 10, clientY: 10 });
      fireEvent.click(screen.getByRole("menuitem", { name: item }));
      await wait();
    }
    expect(logs()).toEqual([
      "error: Failed to copy to clipboard",
      "error: Failed to open URL",
      "error: Failed to paste from clipboard",
    ]);
  });

  it.each(["Copy", "Open as URL", "Paste"])("%s gives the keyboard back to the terminal", async (item) => {
    bridge();
    await openMenu("https://example.com");
    const before = term().focusCount;
    fireEvent.click(screen.getByRole("menuitem", { name: item }));
    await wait();
    expect(term().focusCount).toBe(before + 1);
  });

  it("a press outside closes the menu", async () => {
    bridge();
    await openMenu("x");
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it.each([
    { gesture: "a click", up: { x: 40, y: 20 }, selection: "", opens: true },
    { gesture: "a click with a tremor", up: { x: 42, y: 21 }, selection: "", opens: true },
    { gesture: "a drag along the link", up: { x: 90, y: 20 }, selection: "example.com", opens: false },
    { gesture: "a drag that left nothing selected", up: { x: 40, y: 60 }, selection: "", opens: false },
    { gesture: "a click while text is selected", up: { x: 40, y: 20 }, selection: "uptime", opens: false },
  ])("a link in the output opens on $gesture: $opens", async ({ up, selection, opens }) => {
    const b = bridge();
    await mount();
    fireEvent.mouseDown(term().element!, { clientX: 40, clientY: 20 });
    term().selection = selection;
    const event = new MouseEvent("mouseup", { cancelable: true, clientX: up.x, clientY: up.y });
    FakeWebLinksAddon.instances[0].handler!(event, "https://example.com/docs");
    await wait();
    expect(event.defaultPrevented).toBe(true);
    const opened = b.calls.filter((c) => c.cmd === "open_url").map((c) => c.args);
    expect(opened).toEqual(opens ? [{ url: "https://example.com/docs" }] : []);
  });

  it("Ctrl+Shift+C copies the emulator's selection and sends nothing to the shell", async () => {
    const b = bridge();
    await mount();
    term().selection = "uptime";
    const copy = new KeyboardEvent("keydown", { key: "C", code: "KeyC", ctrlKey: true, shiftKey: true, cancelable: true });
    expect(term().keyHandler!(copy)).toBe(false);
    await wait();
    expect(clipboard.writeText).toHaveBeenCalledWith("uptime");
    expect(b.calls.filter((c) => c.cmd === "ssh_send_input")).toEqual([]);
  });
});

describe("unmounting", () => {
  it("disposes the emulator and ends the subscriptions and resize handling", async () => {
    const b = bridge();
    const view = await mount();
    const t = term();
    view.unmount();
    expect(t.disposed).toBe(true);
    expect(t.inputListeners).toBe(0);
    expect(FakeResizeObserver.instances[0].disconnected).toBe(true);
    act(() => {
      b.emit("ssh-output-s1", [0x61]);
      b.emit("ssh-status-s1", "disconnected");
      window.dispatchEvent(new Event("resize"));
    });
    await wait(500);
    expect(t.written).toEqual([]);
    expect(b.names()).toEqual([]);
  });
});
