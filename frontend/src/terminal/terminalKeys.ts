type Key = Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey">;

const modifier = (e: Key) => e.ctrlKey || e.metaKey;

/** Ctrl/Cmd+Tab switches workspaces, so the terminal must not take it. */
export const isWorkspaceSwitch = (e: Key) => modifier(e) && e.key === "Tab";

/** Ctrl/Cmd+F opens the terminal's search bar. */
export const isSearchShortcut = (e: Key) => modifier(e) && !e.altKey && e.key.toLowerCase() === "f";

/**
 * The window's own keys that the terminal lets through: zoom, the theme and the
 * next app. Ctrl+L stays with the shell, where it clears the screen.
 */
export const isWindowShortcut = (e: Key) =>
  modifier(e) &&
  !e.altKey &&
  (["+", "=", "-", "0", "`"].includes(e.key) || (e.shiftKey && e.key.toLowerCase() === "t"));
