/**
 * Texts that mean a session's connection is gone, not just one operation.
 * The back end words a connection's end itself ("the connection was lost",
 * "the server stopped answering"...) and the server or the system adds the
 * rest; tests read the back end's source to keep this list in step with it.
 */
export const connectionLostPhrases = [
  "the connection was lost",
  "the connection was closed",
  "the connection is closed",
  "the server stopped answering",
  "the connection was idle too long",
  "disconnect",
  "connection lost",
  "connection reset",
  "connection refused",
  "broken pipe",
  "network unreachable",
];

// An operation's own failure that may quote a word from the list above.
const notLostPhrases = ["no such file", "permission denied", "directory not empty", "file exists"];

/** Whether a failure means the session itself is gone, not just this one operation. */
export function isConnectionLost(error: string): boolean {
  const lower = error.toLowerCase();
  return !notLostPhrases.some((w) => lower.includes(w)) && connectionLostPhrases.some((w) => lower.includes(w));
}
