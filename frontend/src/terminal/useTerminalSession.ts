import { FitAddon } from "@xterm/addon-fit";
import { SearchAddon } from "@xterm/addon-search";
import { type IBufferRange, Terminal } from "@xterm/xterm";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText, localShellInput, localShellResize, sshResizeTerminal, sshSendInput } from "../api";
import { isConnectionLost } from "../api/connectionLost";
import { keepClear, keptClearMoved } from "../components/keepClear";
import { quietBlink } from "../components/quietBlink";
import { useAppStore } from "../store/appStore";
import { linkOpener, terminalKeyFilter } from "./emulatorInput";
import { fitWhenShown, followHostSize, refitWhenFontLoads, settleAfterOpening, sizeReporter } from "./fitting";
import { Lifetime } from "./lifetime";
import { orderedSender } from "./orderedInput";
import { promptLine } from "./promptLine";
import { drawWithWebgl } from "./renderer";
import { feedLocalOutput, feedSshOutput } from "./sessionOutput";
import { type Bound, pendingNotices, type Results } from "./sessionState";
import { terminalOptions, withSurfaceOf } from "./terminalThemes";
import { syncViewportOncePerFrame } from "./viewportSync";

const sameRange = (a: IBufferRange | undefined, b: IBufferRange | undefined) =>
  !!a && !!b && a.start.x === b.start.x && a.start.y === b.start.y && a.end.x === b.end.x && a.end.y === b.end.y;

/** The emulator with its add-ons, keys and links, opened on `host`; disposed at the end of `life`. */
function openEmulator(host: HTMLElement, life: Lifetime) {
  const term = new Terminal(terminalOptions(useAppStore.getState().theme));
  life.onEnd(() => term.dispose());
  const fit = new FitAddon();
  const search = new SearchAddon();
  term.loadAddon(fit);
  term.loadAddon(search);
  term.loadAddon(linkOpener(term, host, life));
  term.attachCustomKeyEventHandler(terminalKeyFilter(() => term.getSelection()));
  term.open(host);
  // The end-to-end tests read the screen through it: WebGL leaves no text in the page.
  Object.assign(host, { terminal: term });
  // Toasts keep clear of the line the user types on.
  life.onEnd(keepClear(() => promptLine(term, host)));
  for (const moved of [term.onCursorMove(keptClearMoved), term.onScroll(keptClearMoved), term.onResize(keptClearMoved)]) {
    life.onEnd(() => moved.dispose());
  }
  life.onEnd(syncViewportOncePerFrame(term));
  blinkWhileBusy(term, host, life);
  return { term, fit, search };
}

/** The cursor blinks while the user types, output comes or the terminal takes the focus, then stays lit. */
function blinkWhileBusy(term: Terminal, host: HTMLElement, life: Lifetime) {
  const blink = quietBlink((on) => {
    term.options.cursorBlink = on;
  });
  life.onEnd(() => blink.dispose());
  for (const woken of [term.onData(blink.wake), term.onWriteParsed(blink.wake)]) life.onEnd(() => woken.dispose());
  host.addEventListener("focusin", blink.wake);
  life.onEnd(() => host.removeEventListener("focusin", blink.wake));
}

/**
 * Reports the search's results. The add-on marks a match by selecting it, again
 * after new output, and reports its results right after: what is selected then
 * is the search's. Returns what clears the search.
 */
function followSearch(term: Terminal, search: SearchAddon, results: (r: Results) => void, life: Lifetime): () => void {
  let searchSelection: IBufferRange | undefined;
  const sub = search.onDidChangeResults((r) => {
    searchSelection = term.getSelectionPosition();
    results({ index: r.resultIndex, count: r.resultCount });
  });
  life.onEnd(() => sub.dispose());
  return () => {
    search.clearDecorations();
    if (sameRange(term.getSelectionPosition(), searchSelection)) term.clearSelection();
    searchSelection = undefined;
  };
}

/**
 * The emulator bound to one session: created on the host element, fed the
 * session's output, sized to the host, and sending what is typed. A new
 * session id replaces the emulator.
 */
export function useTerminalSession(sessionId: string, isLocal: boolean, isActive: boolean) {
  const theme = useAppStore((s) => s.theme);
  const hostRef = useRef<HTMLDivElement>(null);
  const boundRef = useRef<Bound | null>(null);

  const [disconnected, setDisconnected] = useState(false);
  const [results, setResults] = useState<Results | null>(null);

  // A new session starts connected; the view's per-session state goes with the old one.
  const [boundSession, setBoundSession] = useState(sessionId);
  if (boundSession !== sessionId) {
    setBoundSession(sessionId);
    setDisconnected(false);
    setResults(null);
  }

  const activeRef = useRef(isActive);
  activeRef.current = isActive;

  // Marks the bound emulator's session lost; set while an emulator is bound.
  const loseRef = useRef<{ sessionId: string; lose: () => void } | null>(null);
  // A failure that says the connection is gone counts as the status event would: that
  // event can be missed (the session ended before the page listened). Others are the
  // shell's own business and go unreported.
  // A late failure of a session the tab has left (after a reconnect) is no news.
  const onSendFailure = useCallback(
    (session: string, e: unknown) => {
      const bound = loseRef.current;
      if (!isLocal && bound?.sessionId === session && isConnectionLost(errorText(e))) bound.lose();
    },
    [isLocal],
  );

  const sendInput = useMemo(
    () =>
      orderedSender(
        (text) => (isLocal ? localShellInput(sessionId, text) : sshSendInput(sessionId, new TextEncoder().encode(text))),
        (e) => onSendFailure(sessionId, e),
      ),
    [sessionId, isLocal, onSendFailure],
  );

  useEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    const life = new Lifetime();
    const { term, fit, search } = openEmulator(host, life);

    const resize = isLocal ? localShellResize : sshResizeTerminal;
    const fitAndReport = sizeReporter(
      host,
      () => {
        fit.fit();
        return term;
      },
      (cols, rows) => resize(sessionId, cols, rows),
      (e) => {
        console.warn("terminal resize failed:", errorText(e));
        onSendFailure(sessionId, e);
      },
      life,
    );
    const clearSearch = followSearch(term, search, setResults, life);
    boundRef.current = { term, fit, search, fitAndReport, clearSearch };
    life.onEnd(() => {
      if (boundRef.current?.term === term) boundRef.current = null;
    });

    const notice = pendingNotices.get(sessionId);
    if (notice !== undefined) {
      pendingNotices.delete(sessionId);
      term.write(notice);
    }

    refitWhenFontLoads(term, fitAndReport, life);
    settleAfterOpening(host, fitAndReport, () => activeRef.current && term.focus(), life);
    const dataSub = term.onData((text) => sendInput(text));
    life.onEnd(() => dataSub.dispose());
    followHostSize(host, fitAndReport, life);

    if (isLocal) {
      feedLocalOutput(term, sessionId, life);
    } else {
      const lose = feedSshOutput(term, sessionId, life, () => setDisconnected(true));
      loseRef.current = { sessionId, lose };
      life.onEnd(() => {
        loseRef.current = null;
      });
    }
    return () => life.end();
  }, [sessionId, isLocal, sendInput, onSendFailure]);

  // A theme switch recolours the open terminal's surface; the palette it opened with stays.
  useEffect(() => {
    const term = boundRef.current?.term;
    if (!term) return;
    term.options.theme = withSurfaceOf(term.options.theme, theme);
  }, [theme]);

  // WebGL only while on screen; a hidden terminal keeps taking output into its buffer.
  useEffect(() => {
    const term = boundRef.current?.term;
    if (!isActive || !term) return;
    return drawWithWebgl(term);
  }, [isActive, sessionId, isLocal]);

  useEffect(() => {
    if (!isActive) return;
    return fitWhenShown(
      () => boundRef.current,
      () => hostRef.current,
    );
  }, [isActive, sessionId, isLocal]);

  return { hostRef, boundRef, disconnected, setDisconnected, results, setResults, sendInput };
}
