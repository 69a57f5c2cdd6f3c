import type { Terminal } from "@xterm/xterm";
import type { Lifetime } from "./lifetime";
import type { Bound } from "./sessionState";
import { terminalFontFamily } from "./terminalThemes";

const noop = () => undefined;

/** A hidden tab (display: none) has no box; it must neither fit nor report a size. */
export function hasSize(el: HTMLElement | null): el is HTMLElement {
  if (!el) return false;
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0;
}

/**
 * Fits the grid to `host` (`fitGrid` answers its new size) and reports a new size once; a failed report is
 * reported again next time. The answer is false while the host has no box.
 */
export function sizeReporter(
  host: HTMLElement,
  fitGrid: () => { cols: number; rows: number },
  report: (cols: number, rows: number) => Promise<unknown>,
  failed: (e: unknown) => void,
  life: Lifetime,
): () => boolean {
  let reported: string | null = null;
  return () => {
    if (!life.alive || !hasSize(host)) return false;
    const { cols, rows } = fitGrid();
    if (cols < 1 || rows < 1) return true;
    const size = `${cols}x${rows}`;
    if (size === reported) return true;
    reported = size;
    report(cols, rows).catch((e) => {
      reported = null;
      failed(e);
    });
    return true;
  };
}

/** How long the host's box must hold still before the grid follows it. */
export const HOST_SETTLE_MS = 100;

/** Fits on each window resize at once, and on the host's own changes once they settle. */
export function followHostSize(host: HTMLElement, fitAndReport: () => unknown, life: Lifetime) {
  const onWindowResize = () => {
    fitAndReport();
  };
  window.addEventListener("resize", onWindowResize);
  life.onEnd(() => window.removeEventListener("resize", onWindowResize));
  if (typeof ResizeObserver === "undefined") return;
  let debounce: ReturnType<typeof setTimeout> | undefined;
  const observer = new ResizeObserver(() => {
    clearTimeout(debounce);
    debounce = setTimeout(() => {
      if (life.alive) fitAndReport();
    }, HOST_SETTLE_MS);
  });
  observer.observe(host);
  life.onEnd(() => {
    clearTimeout(debounce);
    observer.disconnect();
  });
}

/** Fits, then takes the focus for a shown tab, once the host has its box (50 ms after opening, or 100 ms later). */
export function settleAfterOpening(host: HTMLElement, fitAndReport: () => unknown, focus: () => void, life: Lifetime) {
  const settle = () => {
    fitAndReport();
    focus();
  };
  life.later(() => (hasSize(host) ? settle() : life.later(settle, 100)), 50);
}

/**
 * A tab that becomes visible gets its box a moment later: tries a few times to
 * fit, redraw and take the focus. Returns the cancel.
 */
export function fitWhenShown(bound: () => Bound | null, host: () => HTMLElement | null): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const attempt = (n: number) => {
    if (n > 3) return;
    timer = setTimeout(() => {
      const b = bound();
      try {
        if (b && hasSize(host())) {
          b.fitAndReport();
          b.term.refresh(0, b.term.rows - 1);
          b.term.scrollToBottom();
          b.term.focus();
          return;
        }
      } catch {
        // try again with the next attempt
      }
      attempt(n + 1);
    }, 50 * (n + 1));
  };
  attempt(0);
  return () => clearTimeout(timer);
}

/** The web font may still be loading when the emulator measures its cells: measure again once it is there. */
export function refitWhenFontLoads(term: Terminal, fitAndReport: () => unknown, life: Lifetime) {
  const fonts = document.fonts as FontFaceSet | undefined;
  const fontSpec = `14px ${terminalFontFamily}`;
  if (!fonts?.check || fonts.check(fontSpec)) return;
  fonts.load(fontSpec).then(() => {
    if (!life.alive) return;
    term.options.fontFamily = "monospace";
    term.options.fontFamily = terminalFontFamily;
    fitAndReport();
  }, noop);
}
