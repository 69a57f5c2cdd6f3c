// Stand-ins for the emulator and its add-ons in component tests: jsdom cannot
// run the real renderer. They record what the view asks of them.
import type { IBufferRange, ITerminalOptions } from "@xterm/xterm";
import { Utf8ToUtf32, utf32ToString } from "@xterm/xterm/src/common/input/TextDecoder";

/** The emulator parses a write in slices of this many bytes, cut anywhere. */
const PARSE_SLICE = 131072;

/**
 * Bytes to text as the emulator takes them: its own decoder, kept for the
 * whole stream, fed each write in the slices it parses.
 */
export function emulatorDecoder(): (bytes: Uint8Array) => string {
  const decoder = new Utf8ToUtf32();
  const target = new Uint32Array(PARSE_SLICE);
  return (bytes) => {
    let text = "";
    for (let i = 0; i < bytes.length; i += PARSE_SLICE) {
      text += utf32ToString(target, 0, decoder.decode(bytes.subarray(i, i + PARSE_SLICE), target));
    }
    return text;
  };
}

type Listener<T> = (value: T) => void;

class Emitter<T> {
  listeners = new Set<Listener<T>>();
  event = (listener: Listener<T>) => {
    this.listeners.add(listener);
    return { dispose: () => this.listeners.delete(listener) };
  };
  fire(value: T) {
    for (const l of [...this.listeners]) l(value);
  }
}

interface Addon {
  activate(term: FakeTerminal): void;
  dispose(): void;
}

export class FakeTerminal {
  static instances: FakeTerminal[] = [];
  options: ITerminalOptions;
  cols = 80;
  rows = 24;
  /** Each write as text. */
  written: string[] = [];
  /** Each write as given. */
  writes: (string | Uint8Array)[] = [];
  private decodeBytes = emulatorDecoder();
  disposed = false;
  element: HTMLElement | undefined;
  selection = "";
  selectionPosition: IBufferRange | undefined;
  focusCount = 0;
  refreshed: [number, number][] = [];
  scrolledToBottom = 0;
  keyHandler: ((e: KeyboardEvent) => boolean) | undefined;
  addons: Addon[] = [];
  private data = new Emitter<string>();
  onData = this.data.event;
  private parsed = new Emitter<void>();
  onWriteParsed = this.parsed.event;
  onCursorMove = new Emitter<void>().event;
  onScroll = new Emitter<number>().event;
  onResize = new Emitter<{ cols: number; rows: number }>().event;

  constructor(options: ITerminalOptions = {}) {
    this.options = { ...options };
    FakeTerminal.instances.push(this);
  }
  loadAddon(addon: Addon) {
    this.addons.push(addon);
    addon.activate(this);
  }
  open(parent: HTMLElement) {
    this.element = document.createElement("div");
    this.element.className = "xterm";
    parent.appendChild(this.element);
  }
  attachCustomKeyEventHandler(handler: (e: KeyboardEvent) => boolean) {
    this.keyHandler = handler;
  }
  write(data: string | Uint8Array, callback?: () => void) {
    this.writes.push(data);
    this.written.push(typeof data === "string" ? data : this.decodeBytes(data));
    this.parsed.fire();
    callback?.();
  }
  /** What a user typing produces. */
  type(text: string) {
    this.data.fire(text);
  }
  paste(text: string) {
    this.data.fire(text.replace(/\r?\n/g, "\r"));
  }
  getSelection() {
    return this.selection;
  }
  hasSelection() {
    return this.selection !== "";
  }
  /** Selects `length` cells from a column of a buffer line, standing in for their text. */
  select(column: number, row: number, length: number) {
    this.selection = "x".repeat(length);
    this.selectionPosition = { start: { x: column, y: row }, end: { x: column + length, y: row } };
  }
  getSelectionPosition() {
    return this.selectionPosition;
  }
  clearSelection() {
    this.selection = "";
    this.selectionPosition = undefined;
  }
  focus() {
    this.focusCount++;
  }
  refresh(start: number, end: number) {
    this.refreshed.push([start, end]);
  }
  scrollToBottom() {
    this.scrolledToBottom++;
  }
  resize(cols: number, rows: number) {
    this.cols = cols;
    this.rows = rows;
  }
  dispose() {
    this.disposed = true;
    this.element?.remove();
    for (const a of this.addons) a.dispose();
  }
  get text() {
    return this.written.join("");
  }
  /** Live listeners of the input event. */
  get inputListeners() {
    return this.data.listeners.size;
  }
}

export class FakeFitAddon {
  /** The grid a fit would choose; undefined like the real add-on when nothing is measurable. */
  static proposed: { cols: number; rows: number } | undefined = { cols: 120, rows: 40 };
  term: FakeTerminal | undefined;
  fits = 0;
  activate(term: FakeTerminal) {
    this.term = term;
  }
  dispose() {}
  proposeDimensions() {
    return FakeFitAddon.proposed;
  }
  fit() {
    this.fits++;
    const d = FakeFitAddon.proposed;
    if (d && this.term) this.term.resize(d.cols, d.rows);
  }
}

export class FakeSearchAddon {
  static instances: FakeSearchAddon[] = [];
  calls: { op: string; term?: string; options?: unknown }[] = [];
  private results = new Emitter<{ resultIndex: number; resultCount: number }>();
  onDidChangeResults = this.results.event;
  constructor() {
    FakeSearchAddon.instances.push(this);
  }
  activate() {}
  dispose() {}
  findNext(term: string, options?: unknown) {
    this.calls.push({ op: "next", term, options });
    return true;
  }
  findPrevious(term: string, options?: unknown) {
    this.calls.push({ op: "previous", term, options });
    return true;
  }
  clearDecorations() {
    this.calls.push({ op: "clear" });
  }
  clearActiveDecoration() {}
  announce(resultIndex: number, resultCount: number) {
    this.results.fire({ resultIndex, resultCount });
  }
}

export class FakeWebLinksAddon {
  static instances: FakeWebLinksAddon[] = [];
  constructor(public handler?: (event: MouseEvent, uri: string) => void) {
    FakeWebLinksAddon.instances.push(this);
  }
  activate() {}
  dispose() {}
}

export class FakeWebglAddon {
  static instances: FakeWebglAddon[] = [];
  term: FakeTerminal | undefined;
  disposed = false;
  private lost = new Emitter<void>();
  onContextLoss = this.lost.event;
  constructor() {
    FakeWebglAddon.instances.push(this);
  }
  activate(term: FakeTerminal) {
    this.term = term;
  }
  dispose() {
    this.disposed = true;
  }
  loseContext() {
    this.lost.fire();
  }
}

export function resetFakes() {
  FakeTerminal.instances = [];
  FakeWebglAddon.instances = [];
  FakeSearchAddon.instances = [];
  FakeWebLinksAddon.instances = [];
  FakeFitAddon.proposed = { cols: 120, rows: 40 };
}
