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
  // The emulator disposes a loaded add-on once only, whether lost, released or at its own end.
  const loaded = addon;
  return () => loaded.dispose();
}
