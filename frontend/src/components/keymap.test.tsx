import { act, render } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../store/appStore";
import { bindings, pageTakesTerminalKey, type ShortcutId, useDialogKeys, useShortcut } from "./keymap";

const shortcutIds = (Object.keys(bindings) as ShortcutId[]).filter((id) => !id.startsWith("dialog"));
let ran: ShortcutId[] = [];

/** Every shortcut of the page, each recording that it ran. */
function AllShortcuts() {
  // A fixed list: the same hooks in the same order on every render.
  for (const id of shortcutIds) {
    useShortcut(id, () => void ran.push(id));
  }
  return null;
}

function press(key: string, init: KeyboardEventInit = {}, target: EventTarget = document.body) {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
  act(() => void target.dispatchEvent(event));
  return event;
}

/** A focused terminal's input element. */
function terminalInput() {
  const host = document.body.appendChild(document.createElement("div"));
  host.className = "xterm";
  return host.appendChild(document.createElement("textarea"));
}

beforeEach(() => {
  ran = [];
  useAppStore.setState({ isAuthenticated: true, isLocked: false, activeApp: "zazaduzi7" });
  document.body.innerHTML = "";
});

describe("keymap", () => {
  const ctrl = { ctrlKey: true };
  it.each([
    ["Ctrl+=", "=", ctrl, "zoomIn", true],
    ["Ctrl++", "+", ctrl, "zoomIn", true],
    ["Ctrl+-", "-", ctrl, "zoomOut", true],
    ["Cmd+0", "0", { metaKey: true }, "zoomReset", true],
    ["Ctrl+Shift+T", "T", { ctrlKey: true, shiftKey: true }, "toggleTheme", true],
    ["Ctrl+`", "`", ctrl, "nextApp", true],
    ["Ctrl+L", "l", ctrl, "lock", true],
    ["Cmd+Shift+L", "L", { metaKey: true, shiftKey: true }, "logout", true],
    ["Ctrl+K", "k", ctrl, "serverSearch", true],
    ["Cmd+K with Caps Lock", "K", { metaKey: true }, "serverSearch", true],
    ["Ctrl+Tab", "Tab", ctrl, "nextWorkspace", true],
    ["Cmd+Tab", "Tab", { metaKey: true }, "nextWorkspace", true],
    ["Ctrl+F", "f", ctrl, "terminalSearch", true],
    ["Ctrl+Shift+E", "E", { ctrlKey: true, shiftKey: true }, "openInEditor", false],
    ["Cmd+E", "e", { metaKey: true }, "openInExternalEditor", false],
    ["Escape", "Escape", {}, "serverSearchBack", false],
    ["Tab", "Tab", {}, null, false],
    ["Ctrl+T", "t", ctrl, null, false],
    ["Ctrl+C", "c", ctrl, null, false],
    ["Ctrl+Alt+F", "f", { ctrlKey: true, altKey: true }, null, false],
    ["Ctrl+Alt+L", "l", { ctrlKey: true, altKey: true }, null, false],
    ["Ctrl+Shift+K", "K", { ctrlKey: true, shiftKey: true }, null, false],
    ["=", "=", {}, null, false],
  ] as const)("%s runs %s; from a terminal: %s", (_, key, init, id, fromTerminal) => {
    render(<AllShortcuts />);
    const event = press(key, init);
    expect(ran).toEqual(id ? [id] : []);
    expect(event.defaultPrevented).toBe(id !== null);

    ran = [];
    press(key, init, terminalInput());
    expect(ran).toEqual(fromTerminal ? [id] : []);
    expect(pageTakesTerminalKey(new KeyboardEvent("keydown", { key, ...init }))).toBe(fromTerminal);
  });

  it("locks and logs out before the focused element sees the key; its other keys stay its own", () => {
    render(<AllShortcuts />);
    // An element with keys of its own, as the code editor: it takes what it handles.
    const seen: string[] = [];
    const editor = document.body.appendChild(document.createElement("textarea"));
    editor.addEventListener("keydown", (e) => {
      seen.push(e.key);
      e.preventDefault();
      e.stopPropagation();
    });
    const cases = [
      ["l", ctrl, "lock"],
      ["l", { metaKey: true }, "lock"],
      ["L", { ctrlKey: true, shiftKey: true }, "logout"],
    ] as const;
    for (const [key, init, id] of cases) {
      ran = [];
      const event = press(key, init, editor);
      expect(ran).toEqual([id]);
      expect(event.defaultPrevented).toBe(true);
    }
    expect(seen).toEqual([]);

    ran = [];
    press("k", ctrl, editor);
    expect(seen).toEqual(["k"]);
    useAppStore.setState({ isLocked: true });
    press("l", ctrl, editor);
    expect(seen).toEqual(["k", "l"]);
    expect(ran).toEqual([]);
  });

  type Situation = "loggedOut" | "locked" | "otherApp" | "vaultApp" | "dialog";
  const situations: Record<Situation, () => void> = {
    loggedOut: () => useAppStore.setState({ isAuthenticated: false }),
    locked: () => useAppStore.setState({ isLocked: true }),
    otherApp: () => useAppStore.setState({ activeApp: "quorvex" }),
    vaultApp: () => useAppStore.setState({ activeApp: "vaultq7" }),
    dialog: () => document.body.appendChild(document.createElement("div")).setAttribute("aria-modal", "true"),
  };
  // Where each shortcut still acts.
  const acts: Record<ShortcutId, Situation[]> = {
    dialogCancel: [],
    dialogConfirm: [],
    zoomIn: ["loggedOut", "locked", "otherApp", "vaultApp", "dialog"],
    zoomOut: ["loggedOut", "locked", "otherApp", "vaultApp", "dialog"],
    zoomReset: ["loggedOut", "locked", "otherApp", "vaultApp", "dialog"],
    toggleTheme: ["otherApp", "vaultApp", "dialog"],
    nextApp: ["otherApp", "vaultApp"],
    lock: ["otherApp", "vaultApp", "dialog"],
    logout: ["otherApp", "vaultApp"],
    serverSearch: [],
    serverSearchBack: [],
    nextWorkspace: [],
    terminalSearch: [],
    openInEditor: [],
    openInExternalEditor: [],
    vaultSearch: ["vaultApp"],
    nextVaultWorkspace: ["vaultApp"],
    closeVaultWorkspace: ["vaultApp"],
  };
  const keyOf: Record<ShortcutId, [string, KeyboardEventInit]> = {
    dialogCancel: ["Escape", {}],
    dialogConfirm: ["Enter", {}],
    zoomIn: ["=", ctrl],
    zoomOut: ["-", ctrl],
    zoomReset: ["0", ctrl],
    toggleTheme: ["T", { ctrlKey: true, shiftKey: true }],
    nextApp: ["`", ctrl],
    lock: ["l", ctrl],
    logout: ["L", { ctrlKey: true, shiftKey: true }],
    serverSearch: ["k", ctrl],
    serverSearchBack: ["Escape", {}],
    nextWorkspace: ["Tab", ctrl],
    terminalSearch: ["f", ctrl],
    openInEditor: ["E", { ctrlKey: true, shiftKey: true }],
    openInExternalEditor: ["e", ctrl],
    vaultSearch: ["k", ctrl],
    nextVaultWorkspace: ["Tab", ctrl],
    closeVaultWorkspace: ["w", ctrl],
  };
  it.each(shortcutIds.flatMap((id) => (Object.keys(situations) as Situation[]).map((s) => [id, s] as const)))(
    "%s while %s",
    (id, situation) => {
      situations[situation]();
      render(<AllShortcuts />);
      const [key, init] = keyOf[id];
      press(key, init);
      // Where this one does not act, another shortcut on the same keys may (Ctrl+K searches the shown app).
      const sameKeys = shortcutIds.filter((other) => JSON.stringify(keyOf[other]) === JSON.stringify(keyOf[id]));
      const taker = acts[id].includes(situation) ? id : sameKeys.find((other) => acts[other].includes(situation));
      expect(ran).toEqual(taker ? [taker] : []);
    },
  );

  it("serves every shortcut from one window listener on each side of the focused element, gone with the last user", () => {
    const add = vi.spyOn(window, "addEventListener");
    const remove = vi.spyOn(window, "removeEventListener");
    const view = render(<AllShortcuts />);
    const keydown = (calls: unknown[][]) => calls.filter(([type]) => type === "keydown").map(([, , capture]) => !!capture);
    expect(keydown(add.mock.calls)).toEqual([true, false]);
    view.unmount();
    expect(keydown(remove.mock.calls)).toEqual([true, false]);
  });

  it("gives a key to the latest registration, passes on one a handler declines, and skips keys already used", () => {
    const order: string[] = [];
    function Search({ name }: { name: string }) {
      useShortcut("serverSearch", () => void order.push(name));
      return null;
    }
    function Back() {
      useShortcut("serverSearchBack", () => false);
      return null;
    }
    const outer = render(<Search name="outer" />);
    const inner = render(<Search name="inner" />);
    press("k", ctrl);
    inner.unmount();
    press("k", ctrl);
    expect(order).toEqual(["inner", "outer"]);
    outer.unmount();

    render(<Back />);
    expect(press("Escape").defaultPrevented).toBe(false);

    render(<AllShortcuts />);
    const used = new KeyboardEvent("keydown", { key: "k", ctrlKey: true, bubbles: true, cancelable: true });
    used.preventDefault();
    act(() => void document.body.dispatchEvent(used));
    expect(ran).toEqual([]);
  });
});

describe("dialog keys", () => {
  function Dialog({ name, confirmable = true, log }: { name: string; confirmable?: boolean; log: string[] }) {
    useDialogKeys({
      onCancel: () => log.push(`${name} cancel`),
      onConfirm: confirmable ? () => log.push(`${name} confirm`) : undefined,
    });
    return (
      <div aria-modal="true">
        <button type="button">{name} button</button>
      </div>
    );
  }

  it("go to the topmost dialog only, before any other shortcut, and not to a focused button or while locked", () => {
    const log: string[] = [];
    render(<AllShortcuts />);
    render(<Dialog name="lower" log={log} />);
    const upper = render(<Dialog name="upper" log={log} />);
    press("Escape");
    press("Enter");
    press("Enter", {}, upper.getByRole("button", { name: "upper button" }));
    expect(log).toEqual(["upper cancel", "upper confirm"]);
    expect(ran).toEqual([]);

    useAppStore.setState({ isLocked: true });
    press("Escape");
    press("Enter");
    expect(log).toHaveLength(2);
    useAppStore.setState({ isLocked: false });

    // A dialog without a confirm action on top: Enter does not reach the one below.
    upper.unmount();
    render(<Dialog name="prompt" confirmable={false} log={log} />);
    press("Enter");
    press("Escape");
    expect(log.slice(2)).toEqual(["prompt cancel"]);
  });
});
