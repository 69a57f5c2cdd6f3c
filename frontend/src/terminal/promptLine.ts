import type { Terminal } from "@xterm/xterm";
import type { Box } from "../components/toastRoom";

/** The line the cursor is on, across the terminal, while shown: where the user types. */
export function promptLine(term: Terminal, host: HTMLElement): Box[] {
  const screen = host.querySelector(".xterm-screen");
  if (!screen || host.getClientRects().length === 0) return [];
  const { left, top, right, height } = screen.getBoundingClientRect();
  const buffer = term.buffer.active;
  const row = buffer.baseY + buffer.cursorY - buffer.viewportY;
  if (height === 0 || row < 0 || row >= term.rows) return [];
  const line = height / term.rows;
  return [{ left, top: top + row * line, right, bottom: top + (row + 1) * line }];
}
