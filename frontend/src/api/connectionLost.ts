import { connectionEndTexts } from "./contract.gen";

/**
 * Texts that mean a session's connection is gone, not just one operation.
 * The back end words a connection's end itself ("the connection was lost",
 * "the server stopped answering"...: its own list, written out by the build)
 * and the server or the system adds the rest.
 */
export const connectionLostPhrases: readonly string[] = [
  ...connectionEndTexts,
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
