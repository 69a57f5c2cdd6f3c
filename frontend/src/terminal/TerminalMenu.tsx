import type { RefObject } from "react";
import { ContextMenu, type MenuEntry } from "../components/ContextMenu";
import { readClipboardText } from "../lib/clipboard";
import { copyText, log, openLink } from "./desktop";
import type { Bound } from "./sessionState";
import { urlFromSelection } from "./urlSelection";

export interface MenuState {
  x: number;
  y: number;
  /** The selection at the moment the menu opened. */
  selection: string;
  /** The session it was opened on; a new session closes it. */
  sessionId: string;
}

interface Props {
  menu: MenuState;
  boundRef: RefObject<Bound | null>;
  sendInput: (text: string) => void;
  onClose: () => void;
}

/** The terminal's context menu: copy the selection, open it as an address, paste. */
export function TerminalMenu({ menu, boundRef, sendInput, onClose }: Props) {
  const menuCopy = (text: string) => {
    copyText(text).then(
      () => log("success", "Copied to clipboard"),
      () => log("error", "Failed to copy to clipboard"),
    );
  };

  const menuPaste = async () => {
    try {
      const text = await readClipboardText();
      if (!text) return;
      const term = boundRef.current?.term;
      // Through the emulator, so a shell that asked for bracketed paste gets the
      // text marked as pasted instead of running each line as typed.
      if (term) term.paste(text);
      else sendInput(text);
      log("success", "Pasted from clipboard");
    } catch {
      log("error", "Failed to paste from clipboard");
    }
  };

  // The clicked item took the keyboard and goes with the menu: it returns to the terminal.
  const entry = (label: string, act: () => void): MenuEntry => ({
    label,
    onSelect: () => {
      act();
      boundRef.current?.term.focus();
    },
  });
  const menuUrl = urlFromSelection(menu.selection);
  const entries: MenuEntry[] = [];
  if (menu.selection) entries.push(entry("Copy", () => menuCopy(menu.selection)));
  if (menuUrl) entries.push(entry("Open as URL", () => openLink(menuUrl)));
  entries.push(entry("Paste", () => void menuPaste()));

  // The keyboard stays with the terminal: keys typed while the menu is open still reach the shell.
  return <ContextMenu x={menu.x} y={menu.y} entries={entries} onClose={onClose} className="terminal-menu" takeFocus={false} />;
}
