/**
 * Saves of remote files made outside the file manager (the built-in editor, an
 * accepted upload from the external editor), so a file manager showing the
 * saved file's folder can list it again.
 */
type Listener = (sessionId: string, path: string) => void;

const listeners = new Set<Listener>();

export function announceRemoteSave(sessionId: string, path: string) {
  for (const listener of listeners) listener(sessionId, path);
}

/** Calls `listener` on each save until the returned function is called. */
export function onRemoteSave(listener: Listener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

/** The folder holding `path` ("/" for a file at the root). */
export const parentFolder = (path: string) => path.slice(0, path.lastIndexOf("/")) || "/";
