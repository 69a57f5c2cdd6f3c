/**
 * Turns a session's output blocks into text. The back end cuts its output at
 * arbitrary byte boundaries, so one decoder keeps the unfinished tail of a
 * character from one block to the next; invalid bytes become U+FFFD.
 */
export interface OutputDecoder {
  decode(bytes: Uint8Array): string;
  /** The replacement for a character left unfinished when the stream ends. */
  finish(): string;
}

export function createOutputDecoder(): OutputDecoder {
  const decoder = new TextDecoder("utf-8", { fatal: false });
  return {
    decode: (bytes) => decoder.decode(bytes, { stream: true }),
    finish: () => decoder.decode(),
  };
}
