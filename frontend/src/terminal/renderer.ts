import { WebglAddon } from "@xterm/addon-webgl";
import type { ITerminalAddon, Terminal } from "@xterm/xterm";

/** What the emulator needs of the WebGL add-on. */
export type WebglRenderer = ITerminalAddon & { onContextLoss(listener: () => void): unknown };

/**
 * Draws `term` (opened) with WebGL, which paints a flood sooner than the DOM
 * renderer even on a software GL. With no WebGL context, or once the context
 * is lost, the add-on goes and xterm's DOM renderer draws again. Returns the
 * release: a context and its glyph atlas cost several MiB, worth paying only
 * while the terminal is on screen. Loading or releasing the add-on repaints
 * every row with the renderer that takes over; the buffer stays as it is.
 */
export function drawWithWebgl(term: Terminal, makeAddon: () => WebglRenderer = () => new WebglAddon()): () => void {
  let addon: WebglRenderer | undefined;
  const before = new Set(term.element?.querySelectorAll("canvas") ?? []);
  try {
    addon = makeAddon();
    const loaded = addon;
    loaded.onContextLoss(() => loaded.dispose());
    term.loadAddon(loaded);
  } catch {
    // The terminal keeps a failed add-on until it is disposed.
    addon?.dispose();
    return () => undefined;
  }
  const loaded = addon;
  const canvases = [...(term.element?.querySelectorAll("canvas") ?? [])].filter((c) => !before.has(c));
  // The emulator disposes a loaded add-on once only, whether lost, released or at its own end.
  return () => {
    loaded.dispose();
    canvases.forEach(letGoOfContext);
  };
}

/**
 * A context outlives its add-on until the page collects its garbage; losing
 * it at once frees its textures, and a canvas of one pixel its drawing buffer.
 */
function letGoOfContext(canvas: HTMLCanvasElement): void {
  const gl = canvas.getContext("webgl2");
  if (!gl) return;
  canvas.width = 1;
  canvas.height = 1;
  gl.getExtension("WEBGL_lose_context")?.loseContext();
}
