// A stand-in for the code editor in component tests: jsdom cannot lay out the
// real one. It records what the view asks of it and lets a test type and save.
import { vi } from "vitest";

type Listener<T> = (value: T) => void;

function emitter<T>() {
  const listeners = new Set<Listener<T>>();
  return {
    on: (l: Listener<T>) => {
      listeners.add(l);
      return { dispose: () => listeners.delete(l) };
    },
    fire: (value: T) => [...listeners].forEach((l) => l(value)),
    size: () => listeners.size,
  };
}

const KeyMod = { CtrlCmd: 2048 };
const KeyCode = { KeyS: 49 };

export class FakeCodeEditor {
  static instances: FakeCodeEditor[] = [];
  value: string;
  commands = new Map<number, () => void>();
  focused = 0;
  disposed = false;
  private changes = emitter<unknown>();
  private moves = emitter<{ position: { lineNumber: number; column: number } }>();
  onDidChangeModelContent = this.changes.on;
  onDidChangeCursorPosition = this.moves.on;
  private textFocus = emitter<void>();
  onDidFocusEditorText = this.textFocus.on;

  constructor(
    public host: HTMLElement,
    public options: { value: string; language: string; theme: string } & Record<string, unknown>,
  ) {
    this.value = options.value;
    FakeCodeEditor.instances.push(this);
  }
  getValue() {
    return this.value;
  }
  addCommand(keybinding: number, handler: () => void) {
    this.commands.set(keybinding, handler);
    return null;
  }
  focus() {
    this.focused++;
    this.textFocus.fire();
  }
  updateOptions(options: Record<string, unknown>) {
    Object.assign(this.options, options);
  }
  dispose() {
    this.disposed = true;
  }

  /** Replaces the text as typing would. */
  type(text: string) {
    this.value = text;
    this.changes.fire({});
  }
  moveCursor(lineNumber: number, column: number) {
    this.moves.fire({ position: { lineNumber, column } });
  }
  pressSave() {
    this.commands.get(KeyMod.CtrlCmd | KeyCode.KeyS)?.();
  }
  listening() {
    return this.changes.size() + this.moves.size();
  }
}

export const fakeMonaco = {
  editor: {
    create: (host: HTMLElement, options: FakeCodeEditor["options"]) => new FakeCodeEditor(host, options),
    setTheme: vi.fn(),
  },
  KeyMod,
  KeyCode,
};

export const lastEditor = () => FakeCodeEditor.instances[FakeCodeEditor.instances.length - 1];
