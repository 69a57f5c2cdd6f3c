import { WebLinksAddon } from "@xterm/addon-web-links";
import type { Terminal } from "@xterm/xterm";
import { pageTakesTerminalKey } from "../components/keymap";
import { copyText, log, openLink } from "./desktop";
import { isCopyKey, isLinkClick, type Point } from "./gestures";
import type { Lifetime } from "./lifetime";
import { isWebUrl } from "./urlSelection";

/**
 * The emulator's key filter: false keeps a key from the shell. Ctrl+Shift+C
 * copies the selection; a key the page's shortcuts would use now (the keymap
 * says which) is left to the page.
 */
export function terminalKeyFilter(selection: () => string): (e: KeyboardEvent) => boolean {
  return (e) => {
    if (isCopyKey(e)) {
      e.preventDefault();
      const text = selection();
      if (text) copyText(text).catch(() => log("error", "Failed to copy to clipboard"));
      return false;
    }
    return !pageTakesTerminalKey(e);
  };
}

/**
 * The add-on that opens web links in the output. It reports a release on its
 * link even after a drag that selected part of it; where the press was (watched
 * on `host` while `life` lasts) tells a click from a drag.
 */
export function linkOpener(term: Terminal, host: HTMLElement, life: Lifetime): WebLinksAddon {
  let pressedAt: Point | null = null;
  const onPress = (e: MouseEvent) => {
    pressedAt = { x: e.clientX, y: e.clientY };
  };
  host.addEventListener("mousedown", onPress, true);
  life.onEnd(() => host.removeEventListener("mousedown", onPress, true));
  return new WebLinksAddon((event, uri) => {
    event?.preventDefault?.();
    const click = isLinkClick(pressedAt, { x: event.clientX, y: event.clientY }, term.hasSelection());
    if (click && isWebUrl(uri)) openLink(uri);
  });
}
