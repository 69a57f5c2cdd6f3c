import { FitAddon } from "@xterm/addon-fit";
import { SearchAddon, type ISearchOptions } from "@xterm/addon-search";
import { WebLinksAddon } from "@xterm/addon-web-links";
import { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { ChevronDown, ChevronUp, RefreshCw, Search, WifiOff, X } from "lucide-react";
import { type MouseEvent as ReactMouseEvent, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import {
  errorText,
  localShellInput,
  localShellResize,
  onLocalShellOutput,
  onSshOutput,
  onSshStatus,
  openUrl,
  sshConnect,
  sshDisconnect,
  sshResizeTerminal,
  sshSendInput,
} from "../api";
import { pageTakesTerminalKey, useShortcut } from "../components/keymap";
import { useAppStore } from "../store/appStore";
import { createOutputDecoder } from "./outputDecoder";
import { reconnectFailureText } from "./reconnectError";
import { searchDecorations, terminalFontFamily, terminalOptions, terminalThemes, themeChrome } from "./terminalThemes";
import { isWebUrl, urlFromSelection } from "./urlSelection";
import "./terminal.css";

export interface TerminalViewProps {
  sessionId: string;
  workspaceId: string;
  isLocal?: boolean;
  isActive?: boolean;
}

const ESC = "\x1b";
const disconnectedNotice = `\r\n${ESC}[31m[DISCONNECTED]${ESC}[0m\r\n`;
const reconnectedNotice =
  `\r\n${ESC}[32m[RECONNECTED]${ESC}[0m Session restored\r\n` +
  `${ESC}[33m[NOTE]${ESC}[0m Previous session history was lost\r\n\r\n`;

/**
 * Notices for the emulator of a session that does not exist yet: a reconnect
 * rebinds the tab to a new session, which replaces the emulator, so the notice
 * is written once the new one is open.
 */
const pendingNotices = new Map<string, string>();

const noop = () => undefined;

/** A hidden tab (display: none) has no box; it must neither fit nor report a size. */
function hasSize(el: HTMLElement | null): el is HTMLElement {
  if (!el) return false;
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0;
}

const log = (level: "info" | "success" | "warning" | "error", message: string) =>
  useAppStore.getState().addLog(level, message);

/** Opens a web address with the system's handler, never inside the window. */
function openLink(url: string) {
  openUrl(url).then(
    () => log("info", `Opened URL: ${url}`),
    () => log("error", "Failed to open URL"),
  );
}

async function copyText(text: string) {
  if (navigator.clipboard?.writeText) {
    await navigator.clipboard.writeText(text);
    return;
  }
  // Without the asynchronous clipboard (an insecure origin) the selection route still works.
  const area = document.createElement("textarea");
  area.value = text;
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.appendChild(area);
  area.select();
  const ok = document.execCommand?.("copy");
  area.remove();
  if (!ok) throw new Error("clipboard unavailable");
}

interface Bound {
  term: Terminal;
  fit: FitAddon;
  search: SearchAddon;
  /** Fits the grid to the container and tells the back end the new size; false when there is no size yet. */
  fitAndReport: () => boolean;
}

interface MenuState {
  x: number;
  y: number;
  selection: string;
}

interface Results {
  index: number;
  count: number;
}

export function TerminalView({ sessionId, workspaceId, isLocal = false, isActive = true }: TerminalViewProps) {
  const theme = useAppStore((s) => s.theme);
  const hostRef = useRef<HTMLDivElement>(null);
  const boundRef = useRef<Bound | null>(null);
  const searchInputRef = useRef<HTMLInputElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);

  const [disconnected, setDisconnected] = useState(false);
  const [reconnecting, setReconnecting] = useState(false);
  const [searchOpen, setSearchOpen] = useState(false);
  const [searchText, setSearchText] = useState("");
  const [results, setResults] = useState<Results | null>(null);
  const [menu, setMenu] = useState<MenuState | null>(null);

  // A new session starts connected; the view's per-session state goes with the old one.
  const [boundSession, setBoundSession] = useState(sessionId);
  if (boundSession !== sessionId) {
    setBoundSession(sessionId);
    setDisconnected(false);
    setMenu(null);
    setResults(null);
  }

  const activeRef = useRef(isActive);
  activeRef.current = isActive;

  const sendInput = useCallback(
    (text: string) => {
      const sent = isLocal
        ? localShellInput(sessionId, text)
        : sshSendInput(sessionId, new TextEncoder().encode(text));
      sent.catch(noop);
    },
    [sessionId, isLocal],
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
    term.loadAddon(new WebLinksAddon((event, uri) => {
      event?.preventDefault?.();
      if (isWebUrl(uri)) openLink(uri);
    }));
    // Returning false leaves the key to the page's shortcuts (the keymap says
    // which it would use now) instead of sending it to the shell.
    term.attachCustomKeyEventHandler((e) => !pageTakesTerminalKey(e));
    term.open(host);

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
      });
      return true;
    };
    boundRef.current = { term, fit, search, fitAndReport };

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
    const resultsSub = search.onDidChangeResults((r) => setResults({ index: r.resultIndex, count: r.resultCount }));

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
      const decoder = createOutputDecoder();
      keep(
        onSshOutput(sessionId, (bytes, done) => {
          if (disposed) return done();
          const text = decoder.decode(bytes);
          if (text) term.write(text, done);
          else done();
        }),
      );
      keep(
        onSshStatus(sessionId, (status) => {
          if (disposed || status !== "disconnected") return;
          term.write(decoder.finish() + disconnectedNotice);
          setDisconnected(true);
        }),
      );
    }

    return () => {
      disposed = true;
      for (const t of timers) clearTimeout(t);
      clearTimeout(debounce);
      observer?.disconnect();
      window.removeEventListener("resize", onWindowResize);
      for (const unlisten of unlistens) unlisten();
      dataSub.dispose();
      resultsSub.dispose();
      if (boundRef.current?.term === term) boundRef.current = null;
      term.dispose();
    };
  }, [sessionId, isLocal, sendInput]);

  // A theme switch recolours the open terminal's surface; its palette stays.
  useEffect(() => {
    const term = boundRef.current?.term;
    if (!term) return;
    term.options.theme = { ...term.options.theme, ...themeChrome(theme) };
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

  const openSearch = useCallback(() => {
    setSearchOpen(true);
    searchInputRef.current?.focus();
    searchInputRef.current?.select();
  }, []);

  // Only the shown tab's view takes the key; the keymap keeps it from dialogs,
  // other apps and the lock screen.
  useShortcut("terminalSearch", openSearch, isActive && !disconnected);

  const searchOptions = (incremental: boolean): ISearchOptions => ({
    caseSensitive: false,
    wholeWord: false,
    regex: false,
    incremental,
    decorations: searchDecorations(useAppStore.getState().theme),
  });

  const onSearchChange = (text: string) => {
    setSearchText(text);
    const search = boundRef.current?.search;
    if (!search) return;
    if (text) {
      search.findNext(text, searchOptions(true));
    } else {
      search.clearDecorations();
      setResults(null);
    }
  };

  const findNext = () => {
    if (searchText) boundRef.current?.search.findNext(searchText, searchOptions(false));
  };
  const findPrevious = () => {
    if (searchText) boundRef.current?.search.findPrevious(searchText, searchOptions(false));
  };

  const closeSearch = () => {
    setSearchOpen(false);
    setSearchText("");
    setResults(null);
    boundRef.current?.search.clearDecorations();
    boundRef.current?.term.focus();
  };

  const clearSearch = () => {
    onSearchChange("");
    searchInputRef.current?.focus();
  };

  // Context menu: closed by a press outside it or by Escape.
  useEffect(() => {
    if (!menu) return;
    const onDown = (e: MouseEvent) => {
      if (!menuRef.current?.contains(e.target as Node)) setMenu(null);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setMenu(null);
    };
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [menu]);

  // Keep the menu inside the window when opened near its right or bottom edge.
  useLayoutEffect(() => {
    const el = menuRef.current;
    if (!menu || !el) return;
    const r = el.getBoundingClientRect();
    const x = Math.max(0, Math.min(menu.x, window.innerWidth - r.width - 4));
    const y = Math.max(0, Math.min(menu.y, window.innerHeight - r.height - 4));
    if (x !== menu.x || y !== menu.y) setMenu({ ...menu, x, y });
  }, [menu]);

  const onContextMenu = (e: ReactMouseEvent) => {
    e.preventDefault();
    const selection = boundRef.current?.term.getSelection() ?? "";
    setMenu({ x: e.clientX, y: e.clientY, selection });
  };

  const menuCopy = (text: string) => {
    setMenu(null);
    copyText(text).then(
      () => log("success", "Copied to clipboard"),
      () => log("error", "Failed to copy to clipboard"),
    );
  };

  const menuOpenUrl = (url: string) => {
    setMenu(null);
    openLink(url);
  };

  const menuPaste = async () => {
    setMenu(null);
    try {
      const text = await navigator.clipboard.readText();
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

  const reconnect = async () => {
    const workspace = useAppStore.getState().workspaces.find((w) => w.id === workspaceId);
    if (!workspace) {
      log("error", "Reconnection failed: Workspace not found");
      return;
    }
    const oldSession = sessionId;
    setReconnecting(true);
    log("info", `Reconnecting terminal to ${workspace.serverName}...`);
    try {
      const newSession = await sshConnect(workspace.serverId);
      const current = useAppStore.getState().workspaces.find((w) => w.id === workspaceId);
      const tab = current?.tabs.find((t) => t.sessionId === oldSession);
      if (!tab) {
        // The tab was closed while connecting: nothing would ever use the session.
        sshDisconnect(newSession).catch(noop);
        return;
      }
      pendingNotices.set(newSession, reconnectedNotice);
      useAppStore.getState().setTabSessionId(workspaceId, tab.id, newSession);
      setDisconnected(false);
      log("success", `Reconnected to ${workspace.serverName}`);
    } catch (e) {
      log("error", reconnectFailureText(errorText(e)));
    } finally {
      setReconnecting(false);
    }
  };

  const scheme = terminalThemes[theme];
  const menuUrl = menu ? urlFromSelection(menu.selection) : null;
  const showLost = disconnected && !isLocal;

  return (
    <div className="terminal-view">
      <div
        className="terminal-container"
        data-session-id={sessionId}
        style={{ background: scheme.background, opacity: showLost ? 0.4 : 1 }}
        onContextMenu={onContextMenu}
      >
        <div className="terminal-host" ref={hostRef} />
      </div>

      {!showLost && !searchOpen && (
        <button
          type="button"
          className="terminal-search-toggle icon-btn"
          title="Search in terminal (Ctrl+F)"
          aria-label="Search in terminal (Ctrl+F)"
          onClick={openSearch}
        >
          <Search size={15} />
        </button>
      )}

      {!showLost && searchOpen && (
        <div className="terminal-search" role="search">
          <div className="terminal-search-row">
            <Search size={14} className="terminal-search-icon" aria-hidden />
            <input
              ref={searchInputRef}
              autoFocus
              className="terminal-search-input"
              type="text"
              placeholder="Search terminal output..."
              aria-label="Search terminal output..."
              value={searchText}
              onChange={(e) => onSearchChange(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  if (e.shiftKey) findPrevious();
                  else findNext();
                } else if (e.key === "Escape") {
                  e.preventDefault();
                  closeSearch();
                }
              }}
            />
            {searchText && results && (
              <span className="terminal-search-count" aria-live="polite">
                {results.count === 0
                  ? "No matches"
                  : results.index >= 0
                    ? `${results.index + 1} of ${results.count}`
                    : `${results.count}+ matches`}
              </span>
            )}
            <button
              type="button"
              className="icon-btn"
              title="Previous match (Shift+Enter)"
              aria-label="Previous match (Shift+Enter)"
              disabled={!searchText}
              onClick={findPrevious}
            >
              <ChevronUp size={15} />
            </button>
            <button
              type="button"
              className="icon-btn"
              title="Next match (Enter)"
              aria-label="Next match (Enter)"
              disabled={!searchText}
              onClick={findNext}
            >
              <ChevronDown size={15} />
            </button>
            {searchText && (
              <button type="button" className="terminal-search-clear" onClick={clearSearch}>
                Clear
              </button>
            )}
            <button
              type="button"
              className="icon-btn"
              title="Close search"
              aria-label="Close search"
              onClick={closeSearch}
            >
              <X size={15} />
            </button>
          </div>
          <div className="terminal-search-hint">{searchText ? "Press Enter to find next" : "Type to search"}</div>
        </div>
      )}

      {menu && (
        <div
          ref={menuRef}
          className="terminal-menu"
          role="menu"
          style={{ left: menu.x, top: menu.y }}
          onContextMenu={(e) => e.preventDefault()}
        >
          {menu.selection && (
            <button type="button" role="menuitem" onClick={() => menuCopy(menu.selection)}>
              Copy
            </button>
          )}
          {menuUrl && (
            <button type="button" role="menuitem" onClick={() => menuOpenUrl(menuUrl)}>
              Open as URL
            </button>
          )}
          <button type="button" role="menuitem" onClick={menuPaste}>
            Paste
          </button>
        </div>
      )}

      {showLost && (
        <div className="terminal-lost" role="alertdialog" aria-labelledby={`terminal-lost-${sessionId}`}>
          <div className="terminal-lost-card">
            <WifiOff size={28} className="terminal-lost-icon" aria-hidden />
            <h3 id={`terminal-lost-${sessionId}`}>Connection Lost</h3>
            <p>The SSH session has been disconnected. The terminal is no longer active.</p>
            <button type="button" className="btn btn-primary" onClick={reconnect} disabled={reconnecting}>
              <RefreshCw size={15} className={reconnecting ? "terminal-spin" : undefined} aria-hidden />
              {reconnecting ? "Reconnecting..." : "Reconnect"}
            </button>
            {!reconnecting && <p className="hint">Or close this tab and open a new terminal</p>}
          </div>
        </div>
      )}
    </div>
  );
}
