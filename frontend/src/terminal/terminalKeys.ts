type Key = Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey">;

const modifier = (e: Key) => e.ctrlKey || e.metaKey;

/** Ctrl/Cmd+Tab switches workspaces, so the terminal must not take it. */
export const isWorkspaceSwitch = (e: Key) => modifier(e) && e.key === "Tab";

/** Ctrl/Cmd+F opens the terminal's search bar. */
export const isSearchShortcut = (e: Key) => modifier(e) && !e.altKey && e.key.toLowerCase() === "f";
