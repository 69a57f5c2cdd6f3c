import { WebglAddon } from "@xterm/addon-webgl";
import type { ITerminalAddon, Terminal } from "@xterm/xterm";

/** What the emulator needs of the WebGL add-on. */
export type WebglRenderer = ITerminalAddon & { onContextLoss(listener: () => void): unknown };

/**
 * Draws `term` (opened) with WebGL, which paints a flood sooner than the DOM
 * renderer even on a software GL. With no WebGL context, or once the context
 * is lost, the add-on goes and xterm's DOM renderer draws again.
 */
export function drawWithWebgl(term: Terminal, makeAddon: () => WebglRenderer = () => new WebglAddon()): void {
  let addon: WebglRenderer | undefined;
  try {
    addon = makeAddon();
    const loaded = addon;
    loaded.onContextLoss(() => loaded.dispose());
    term.loadAddon(loaded);
  } catch {
    // The terminal keeps a failed add-on until it is disposed.
    addon?.dispose();
  }
}
