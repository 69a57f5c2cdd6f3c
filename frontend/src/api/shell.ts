import { invokePlugin, listen } from "./bridge";
import type { WindowResizedPayload } from "./types";

// Calls to the application shell's own plug-ins: the frameless window's
// controls, native dialogs and writing a file the user picked.

const MAIN = { label: "main" };

export const minimizeWindow = () => invokePlugin<void>("plugin:window|minimize", MAIN);
export const toggleMaximizeWindow = () => invokePlugin<void>("plugin:window|toggle_maximize", MAIN);
export const closeWindow = () => invokePlugin<void>("plugin:window|close", MAIN);
export const isWindowMaximized = () => invokePlugin<boolean>("plugin:window|is_maximized", MAIN);
/** Moves the window with the pointer; call it from a press on the title bar. */
export const startDraggingWindow = () => invokePlugin<void>("plugin:window|start_dragging", MAIN);

export const onWindowResized = (handler: (size: WindowResizedPayload) => void): Promise<() => void> =>
  listen("window:resized", handler);

export interface DialogFilter {
  name: string;
  /** Without the dot; "" matches names without an extension. */
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  /** Also lets a later file write reach everything below a picked folder. */
  recursive?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  /** A folder to start in, or a path whose last part is the suggested name. */
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** The chosen path or paths; null when the user cancels. */
export function openDialog(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function openDialog(options?: OpenDialogOptions & { multiple?: false }): Promise<string | null>;
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invokePlugin<string | string[] | null>("plugin:dialog|open", { options });
}

/** The chosen path, null when the user cancels. Only a picked path may be written afterwards. */
export const saveDialog = (options: SaveDialogOptions = {}) =>
  invokePlugin<string | null>("plugin:dialog|save", { options });

export type MessageKind = "info" | "warning" | "error";

export const messageDialog = (message: string, options: { title?: string; kind?: MessageKind } = {}) =>
  invokePlugin<void>("plugin:dialog|message", { message, ...options });

/** The shell writes only paths the user chose in a dialog. */
export const writeTextFile = (path: string, contents: string) =>
  invokePlugin<void>("plugin:fs|write_text_file", { path, contents });
