import { WebglAddon } from "@xterm/addon-webgl";
import { Terminal } from "@xterm/xterm";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { drawWithWebgl, type WebglRenderer } from "./renderer";

// The real emulator, which jsdom can open once it answers media queries. Its
// canvases get no context (from the modules' loading on), as in a window
// without WebGL.
vi.hoisted(() => {
  HTMLCanvasElement.prototype.getContext = () => null;
});
beforeEach(() => {
  vi.stubGlobal("matchMedia", () => ({ matches: false, addListener() {}, removeListener() {} }));
});

const terms: Terminal[] = [];
afterEach(() => {
  vi.unstubAllGlobals();
  for (const t of terms.splice(0)) t.dispose();
  document.body.replaceChildren();
});

function opened() {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const term = new Terminal();
  terms.push(term);
  term.open(host);
  return { term, host };
}

/** The rows the DOM renderer draws, once a frame has passed. */
async function domRows(term: Terminal, host: HTMLElement, text: string) {
  await new Promise<void>((done) => term.write(text, done));
  term.refresh(0, term.rows - 1);
  await vi.waitFor(() => expect(host.querySelector(".xterm-rows")?.textContent).toContain(text));
}

/** A WebGL add-on that draws nothing and can lose its context. */
function fakeWebgl() {
  const losses: (() => void)[] = [];
  const addon: WebglRenderer & { disposed: number } = {
    disposed: 0,
    activate: vi.fn(),
    dispose() {
      this.disposed++;
    },
    onContextLoss: (l: () => void) => losses.push(l),
  };
  return { addon, loseContext: () => losses.forEach((l) => l()) };
}

describe("the terminal's renderer", () => {
  it("stays the DOM renderer when no WebGL context can be made", async () => {
    // jsdom has no WebGL: the real add-on fails as in a window without it.
    const { term, host } = opened();
    let addon: WebglAddon | undefined;
    expect(() => drawWithWebgl(term, () => (addon = new WebglAddon()))).not.toThrow();
    expect(addon).toBeDefined();
    await domRows(term, host, "still drawn");
  });

  it("gives the terminal back to the DOM renderer when the context is lost", () => {
    const { term } = opened();
    const { addon, loseContext } = fakeWebgl();
    drawWithWebgl(term, () => addon);
    expect(addon.activate).toHaveBeenCalledWith(term);
    expect(addon.disposed).toBe(0);
    loseContext();
    expect(addon.disposed).toBe(1);
  });
});
