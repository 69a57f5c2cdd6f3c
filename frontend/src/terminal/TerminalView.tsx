import { FitAddon } from "@xterm/addon-fit";
import { SearchAddon } from "@xterm/addon-search";
import { WebLinksAddon } from "@xterm/addon-web-links";
import { type IBufferRange, Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { type MouseEvent as ReactMouseEvent, useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  errorText,
  localShellInput,
  localShellResize,
  onLocalShellOutput,
  onSshOutput,
  onSshStatus,
  sshResizeTerminal,
  sshSendInput,
} from "../api";
import { isConnectionLost } from "../api/connectionLost";
import type { TerminalViewProps } from "../components/featureViews";
import { pageTakesTerminalKey } from "../components/keymap";
import { useAppStore } from "../store/appStore";
import { copyText, log, openLink } from "./desktop";
import { isCopyKey, isLinkClick, type Point } from "./gestures";
import { LostConnection } from "./LostConnection";
import { orderedSender } from "./orderedInput";
import { createOutputRepairer, emulatorPieces } from "./outputRepair";
import { TerminalSearchBar } from "./TerminalSearchBar";
import { type Bound, pendingNotices, type Results } from "./sessionState";
import { type MenuState, TerminalMenu } from "./TerminalMenu";
import { terminalFontFamily, terminalOptions, terminalThemes } from "./terminalThemes";
import { isWebUrl } from "./urlSelection";
import { syncViewportOncePerFrame } from "./viewportSync";
import "./terminal.css";

export type { TerminalViewProps };

const ESC = "\x1b";
const disconnectedNotice = `\r\n${ESC}[31m[DISCONNECTED]${ESC}[0m\r\n`;

const noop = () => undefined;

const sameRange = (a: IBufferRange | undefined, b: IBufferRange | undefined) =>
  !!a && !!b && a.start.x === b.start.x && a.start.y === b.start.y && a.end.x === b.end.x && a.end.y === b.end.y;

/** A hidden tab (display: none) has no box; it must neither fit nor report a size. */
function hasSize(el: HTMLElement | null): el is HTMLElement {
  if (!el) return false;
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0;
}

/**
 * The emulator bound to one session: created on the host element, fed the
 * session's output, sized to the host, and sending what is typed. A new
 * session id replaces the emulator.
 */
function useTerminalSession(sessionId: string, isLocal: boolean, isActive: boolean) {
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
    let disposed = false;
    const timers = new Set<ReturnType<typeof setTimeout>>();
    const later = (fn: () => void, ms: number) => {
      const t = setTimeout(() => {
        timers.delete(t);
        if (!disposed) fn();
      }, ms);
      timers.add(t);
    };

    const term = new Terminal(terminalOptions(useAppStore.getState().theme));
    const fit = new FitAddon();
    const search = new SearchAddon();
    term.loadAddon(fit);
    term.loadAddon(search);
    // The link add-on reports a release on its link even after a drag that
    // selected part of it; where the press was tells a click from a drag.
    let pressedAt: Point | null = null;
    const onPress = (e: MouseEvent) => {
      pressedAt = { x: e.clientX, y: e.clientY };
    };
    host.addEventListener("mousedown", onPress, true);
    term.loadAddon(
      new WebLinksAddon((event, uri) => {
        event?.preventDefault?.();
        const click = isLinkClick(pressedAt, { x: event.clientX, y: event.clientY }, term.hasSelection());
        if (click && isWebUrl(uri)) openLink(uri);
      }),
    );
    // Returning false leaves the key to the page's shortcuts (the keymap says
    // which it would use now) instead of sending it to the shell.
    term.attachCustomKeyEventHandler((e) => {
      if (isCopyKey(e)) {
        e.preventDefault();
        const selection = term.getSelection();
        if (selection) copyText(selection).catch(() => log("error", "Failed to copy to clipboard"));
        return false;
      }
      return !pageTakesTerminalKey(e);
    });
    term.open(host);
    const stopViewportSync = syncViewportOncePerFrame(term);

    const resize = isLocal ? localShellResize : sshResizeTerminal;
    let reported: string | null = null;
    const fitAndReport = () => {
      if (disposed || !hasSize(host)) return false;
      fit.fit();
      const { cols, rows } = term;
      if (cols < 1 || rows < 1) return true;
      const size = `${cols}x${rows}`;
      if (size === reported) return true;
      reported = size;
      resize(sessionId, cols, rows).catch((e) => {
        reported = null;
        console.warn("terminal resize failed:", errorText(e));
        onSendFailure(sessionId, e);
      });
      return true;
    };
    // The add-on marks a match by selecting it, again after new output, and reports its results
    // right after: what is selected then is the search's.
    let searchSelection: IBufferRange | undefined;
    const clearSearch = () => {
      search.clearDecorations();
      if (sameRange(term.getSelectionPosition(), searchSelection)) term.clearSelection();
      searchSelection = undefined;
    };
    boundRef.current = { term, fit, search, fitAndReport, clearSearch };

    const notice = pendingNotices.get(sessionId);
    if (notice !== undefined) {
      pendingNotices.delete(sessionId);
      term.write(notice);
    }

    // The web font may still be loading when the emulator measures its cells;
    // measure again once it is there.
    const fonts = document.fonts as FontFaceSet | undefined;
    const fontSpec = `14px ${terminalFontFamily}`;
    if (fonts?.check && !fonts.check(fontSpec)) {
      fonts.load(fontSpec).then(() => {
        if (disposed) return;
        term.options.fontFamily = "monospace";
        term.options.fontFamily = terminalFontFamily;
        fitAndReport();
      }, noop);
    }

    const settle = () => {
      fitAndReport();
      if (activeRef.current) term.focus();
    };
    later(() => (hasSize(host) ? settle() : later(settle, 100)), 50);

    const dataSub = term.onData((text) => sendInput(text));
    const resultsSub = search.onDidChangeResults((r) => {
      searchSelection = term.getSelectionPosition();
      setResults({ index: r.resultIndex, count: r.resultCount });
    });

    const onWindowResize = () => {
      fitAndReport();
    };
    window.addEventListener("resize", onWindowResize);
    let debounce: ReturnType<typeof setTimeout> | undefined;
    const observer =
      typeof ResizeObserver === "undefined"
        ? null
        : new ResizeObserver(() => {
            clearTimeout(debounce);
            debounce = setTimeout(() => {
              if (!disposed) fitAndReport();
            }, 100);
          });
    observer?.observe(host);

    // Subscriptions resolve later; one that arrives after the unmount is ended at once.
    const unlistens: (() => void)[] = [];
    const keep = (subscription: Promise<() => void>) =>
      subscription.then((unlisten) => (disposed ? unlisten() : unlistens.push(unlisten)), noop);
    if (isLocal) {
      keep(
        onLocalShellOutput(sessionId, (text, done) => {
          if (disposed) return done();
          term.write(text, done);
        }),
      );
    } else {
      const repairer = createOutputRepairer();
      let lost = false;
      const lose = () => {
        if (disposed || lost) return;
        lost = true;
        term.write(repairer.finish() + disconnectedNotice);
        setDisconnected(true);
      };
      loseRef.current = { sessionId, lose };
      keep(
        onSshOutput(sessionId, (bytes, done) => {
          if (disposed) return done();
          const out = repairer.repair(bytes);
          if (!out.length) return done();
          const pieces = emulatorPieces(out);
          pieces.forEach((piece, i) => term.write(piece, i === pieces.length - 1 ? done : undefined));
        }),
      );
      keep(
        onSshStatus(sessionId, (status) => {
          if (status === "disconnected") lose();
        }),
      );
    }

    return () => {
      disposed = true;
      for (const t of timers) clearTimeout(t);
      clearTimeout(debounce);
      observer?.disconnect();
      window.removeEventListener("resize", onWindowResize);
      host.removeEventListener("mousedown", onPress, true);
      for (const unlisten of unlistens) unlisten();
      dataSub.dispose();
      resultsSub.dispose();
      if (boundRef.current?.term === term) boundRef.current = null;
      loseRef.current = null;
      stopViewportSync();
      term.dispose();
    };
  }, [sessionId, isLocal, sendInput, onSendFailure]);

  // A theme switch recolours the open terminal, palette included: kept, the dark
  // palette's bright white is the light surface's own #ffffff and its white and
  // yellows nearly so, and the light palette's black all but the dark surface's.
  useEffect(() => {
    const term = boundRef.current?.term;
    if (!term) return;
    term.options.theme = { ...terminalThemes[theme] };
  }, [theme]);

  // A tab that becomes visible gets its box a moment later: try a few times to
  // fit, redraw and take the focus.
  useEffect(() => {
    if (!isActive) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const attempt = (n: number) => {
      if (n > 3) return;
      timer = setTimeout(() => {
        const bound = boundRef.current;
        try {
          if (bound && hasSize(hostRef.current)) {
            bound.fitAndReport();
            bound.term.refresh(0, bound.term.rows - 1);
            bound.term.scrollToBottom();
            bound.term.focus();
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
  }, [isActive, sessionId, isLocal]);

  return { hostRef, boundRef, disconnected, setDisconnected, results, setResults, sendInput };
}

export function TerminalView({ sessionId, workspaceId, isLocal = false, isActive = true }: TerminalViewProps) {
  const theme = useAppStore((s) => s.theme);
  const session = useTerminalSession(sessionId, isLocal, isActive);
  const { boundRef, disconnected } = session;
  const [menu, setMenu] = useState<MenuState | null>(null);
  const closeMenu = useCallback(() => setMenu(null), []);

  const onContextMenu = (e: ReactMouseEvent) => {
    e.preventDefault();
    const selection = boundRef.current?.term.getSelection() ?? "";
    setMenu({ x: e.clientX, y: e.clientY, selection, sessionId });
  };

  const scheme = terminalThemes[theme];
  const showLost = disconnected && !isLocal;

  return (
    <div className="terminal-view">
      <TerminalSearchBar
        boundRef={boundRef}
        results={session.results}
        clearResults={() => session.setResults(null)}
        hidden={showLost}
        keyEnabled={isActive && !disconnected}
      />

      <div
        className="terminal-container"
        data-session-id={sessionId}
        style={{ background: scheme.background, opacity: showLost ? 0.4 : 1 }}
        onContextMenu={onContextMenu}
      >
        <div className="terminal-host" ref={session.hostRef} />
      </div>

      {menu?.sessionId === sessionId && (
        <TerminalMenu menu={menu} boundRef={boundRef} sendInput={session.sendInput} onClose={closeMenu} />
      )}

      {showLost && (
        <LostConnection sessionId={sessionId} workspaceId={workspaceId} onReconnected={() => session.setDisconnected(false)} />
      )}
    </div>
  );
}
