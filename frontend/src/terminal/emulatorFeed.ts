/**
 * Hands a session's output to the emulator a little at a time, so a flood in
 * one tab leaves the page's thread to keys typed in another. The emulator
 * parses each write whole and looks at the clock only between writes (giving
 * the thread back after 12 ms), so a large write, or many queued at once,
 * holds the thread for as long as they take. Here output goes over in pieces
 * of at most `PIECE` units, each cut at a character's start, one after the
 * other: from the emulator's callback for the one before while its task has
 * parsed for less than `SLICE_MS`, else once the thread was given back. A
 * chunk's `done` runs once its last piece is parsed, chunks in order.
 */

export interface Emulator {
  write(data: string | Uint8Array, callback?: () => void): void;
}

export interface EmulatorFeed {
  /** Queues a chunk behind the others; `done` once the emulator has parsed all of it. */
  write(data: string | Uint8Array, done?: () => void): void;
  /** Drops what is queued; nothing more reaches the emulator. */
  dispose(): void;
}

/**
 * Bytes (or UTF-16 units of text) handed to the emulator at once: below its
 * own parse slice of 128 KiB, which it cuts anywhere, splitting characters.
 */
export const PIECE = 32768;
/** How long one task parses before the thread is given back (it ends with the piece under way). */
export const SLICE_MS = 8;

/** Where a piece of at most `max` units from `from` ends: never inside a character. */
export function pieceEnd(data: string | Uint8Array, from: number, max = PIECE): number {
  let end = from + max;
  if (end >= data.length) return data.length;
  if (typeof data === "string") {
    const c = data.charCodeAt(end - 1);
    if (c >= 0xd800 && c <= 0xdbff) end--;
  } else {
    // A continuation byte (10xxxxxx) belongs to the character before it.
    while (end > from + 1 && (data[end] & 0xc0) === 0x80) end--;
  }
  return end;
}

const RESUME = "orvane-emulator-feed";
const resumes: (() => void)[] = [];
let listening = false;

/**
 * Runs `resume` in a task of its own, after what is already queued (input,
 * painting). A message to the window itself: a timer set from the emulator's
 * timer nests, and nested timers are held back by at least 4 ms each; a
 * MessageChannel's message goes by way of another process in WebKit, which
 * cost a flood a third of its pace.
 */
function yieldThread(resume: () => void) {
  resumes.push(resume);
  if (!listening) {
    listening = true;
    window.addEventListener("message", (e) => {
      if (e.source === window && e.data === RESUME) resumes.shift()?.();
    });
  }
  window.postMessage(RESUME, "*");
}

interface Chunk {
  data: string | Uint8Array;
  at: number;
  done?: () => void;
}

export function createEmulatorFeed(term: Emulator): EmulatorFeed {
  const queue: Chunk[] = [];
  let disposed = false;
  // A slice is under way (pieces with the emulator, or a resume pending).
  let busy = false;
  let sliceStart = 0;

  // The emulator parses in a task of its own; an empty write, parsed first,
  // tells when that task began.
  const begin = () => {
    busy = true;
    term.write("", () => {
      if (disposed) return;
      sliceStart = performance.now();
      next();
    });
  };

  const next = () => {
    const chunk = queue[0];
    const end = pieceEnd(chunk.data, chunk.at);
    const piece = chunk.at === 0 && end === chunk.data.length ? chunk.data : slice(chunk.data, chunk.at, end);
    chunk.at = end;
    const last = end === chunk.data.length;
    if (last) queue.shift();
    term.write(piece, () => parsed(last ? chunk.done : undefined));
  };

  const parsed = (done: (() => void) | undefined) => {
    if (disposed) return;
    done?.();
    if (!queue.length) {
      busy = false;
    } else if (performance.now() - sliceStart < SLICE_MS) {
      // Written from its callback, the emulator parses it in the same task.
      next();
    } else {
      yieldThread(() => {
        if (!disposed) begin();
      });
    }
  };

  return {
    write(data, done) {
      if (disposed) return;
      queue.push({ data, at: 0, done });
      if (!busy) begin();
    },
    dispose() {
      disposed = true;
      queue.length = 0;
    },
  };
}

function slice(data: string | Uint8Array, from: number, end: number) {
  return typeof data === "string" ? data.slice(from, end) : data.subarray(from, end);
}
