import type { ITerminalOptions, ITheme } from "@xterm/xterm";
import type { Theme } from "../store/types";

export const terminalThemes: Record<Theme, Readonly<ITheme>> = {
  dark: {
    background: "#1e1e1e",
    foreground: "#d4d4d4",
    cursor: "#d4d4d4",
    cursorAccent: "#1e1e1e",
    selectionBackground: "#264f78",
    black: "#000000",
    red: "#cd3131",
    green: "#0dbc79",
    yellow: "#e5e510",
    blue: "#2472c8",
    magenta: "#bc3fbc",
    cyan: "#11a8cd",
    white: "#e5e5e5",
    brightBlack: "#666666",
    brightRed: "#f14c4c",
    brightGreen: "#23d18b",
    brightYellow: "#f5f543",
    brightBlue: "#3b8eea",
    brightMagenta: "#d670d6",
    brightCyan: "#29b8db",
    brightWhite: "#ffffff",
  },
  light: {
    background: "#ffffff",
    foreground: "#1a1a1a",
    cursor: "#1a1a1a",
    cursorAccent: "#ffffff",
    selectionBackground: "#add6ff",
    black: "#1a1a1a",
    red: "#cd3131",
    green: "#00bc00",
    yellow: "#949800",
    blue: "#0451a5",
    magenta: "#bc05bc",
    cyan: "#0598bc",
    white: "#555555",
    brightBlack: "#666666",
    brightRed: "#cd3131",
    brightGreen: "#14ce14",
    brightYellow: "#b5ba00",
    brightBlue: "#0451a5",
    brightMagenta: "#bc05bc",
    brightCyan: "#0598bc",
    brightWhite: "#a5a5a5",
  },
};

/** The colours a theme switch changes in an open terminal; its sixteen ANSI colours stay. */
const surfaceColours = ["background", "foreground", "cursor", "cursorAccent", "selectionBackground"] as const;

/** `current` with the surface of `theme`. */
export function withSurfaceOf(current: Readonly<ITheme> | undefined, theme: Theme): ITheme {
  const next: ITheme = { ...current };
  for (const key of surfaceColours) next[key] = terminalThemes[theme][key];
  return next;
}

export const terminalFontFamily = '"Geist Mono", monospace';

export function terminalOptions(theme: Theme): ITerminalOptions {
  return {
    cursorBlink: true,
    fontSize: 14,
    fontFamily: terminalFontFamily,
    lineHeight: 1,
    letterSpacing: 0,
    allowTransparency: false,
    disableStdin: false,
    convertEol: true,
    // the search add-on's match highlights are decorations, a proposed interface
    allowProposedApi: true,
    theme: { ...terminalThemes[theme] },
  };
}

/** Highlight colours of search matches; the add-on wants opaque #RRGGBB values. */
export function searchDecorations(theme: Theme) {
  return theme === "dark"
    ? {
        matchBackground: "#5a4a1e",
        matchBorder: "#8a7430",
        matchOverviewRuler: "#d1a43b",
        activeMatchBackground: "#a0641e",
        activeMatchBorder: "#f0a040",
        activeMatchColorOverviewRuler: "#f0a040",
      }
    : {
        matchBackground: "#fbe7a8",
        matchBorder: "#e3c25a",
        matchOverviewRuler: "#d1a43b",
        activeMatchBackground: "#f6b94d",
        activeMatchBorder: "#d08a10",
        activeMatchColorOverviewRuler: "#d08a10",
      };
}
